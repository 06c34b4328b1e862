/*
 * Keeps one origin per thread: a plain scope sets it only when none is in force and clears it on
 * exit, while a qualified scope appends a suffix and restores the earlier value.
 */
#include "core/send_origin.h"

namespace morva {

namespace {
thread_local QByteArray currentOrigin;
} // namespace

SendOrigin::SendOrigin(QByteArray origin)
{
    if (currentOrigin.isEmpty() && !origin.isEmpty()) {
        currentOrigin = std::move(origin);
        m_owner = true;
    }
}

SendOrigin::SendOrigin(const QByteArray& fallback, const QByteArray& suffix)
    : m_qualified(true)
    , m_before(currentOrigin)
{
    currentOrigin = (m_before.isEmpty() ? fallback : m_before) + suffix;
}

SendOrigin::~SendOrigin()
{
    if (m_qualified)
        currentOrigin = m_before;
    else if (m_owner)
        currentOrigin.clear();
}

QByteArray SendOrigin::current()
{
    return currentOrigin;
}

} // namespace morva
