#include "automation/admin_alert.h"

namespace morva {

AdminAlert::AdminAlert(QObject* parent)
    : QObject(parent)
{
}

QByteArray AdminAlert::text() const
{
    QByteArray all;
    for (const QByteArray& l : m_lines)
        all += l + "\r\n";
    return all.left(MaxTextLength);
}

void AdminAlert::raise(const QByteArray& serverName, const QByteArray& message)
{
    m_title = "Admin request from " + serverName;
    qsizetype length = 0;
    for (const QByteArray& l : m_lines)
        length += l.size() + 2;
    // One line makes room per alert, so a long message can still leave the text over the limit.
    if (length + message.size() >= MaxTextLength && !m_lines.isEmpty())
        m_lines.removeFirst();
    m_lines.append(message);
    Q_EMIT alertRaised(m_title, m_lines);
}

void AdminAlert::clear()
{
    m_lines.clear();
    Q_EMIT cleared();
}

} // namespace morva
