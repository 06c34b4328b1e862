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

SendOrigin::~SendOrigin()
{
    if (m_owner)
        currentOrigin.clear();
}

QByteArray SendOrigin::current()
{
    return currentOrigin;
}

} // namespace morva
