#include "admin/command_line.h"

#include "admin/local_command.h"
#include "core/engine_core.h"
#include "core/send_origin.h"
#include "core/wildcard.h"

namespace morva {

CommandLine::CommandLine(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
}

bool CommandLine::submit(const QByteArray& text)
{
    return submitTo(m_engine.servers().current(), text);
}

bool CommandLine::submitTo(int tab, const QByteArray& text)
{
    const SendOrigin origin("command line");
    ServerTable& servers = m_engine.servers();
    if (!servers.valid(tab))
        return false;
    for (LocalCommand* local : m_local) {
        if (local->handles(tab, text)) {
            local->run(tab, text, {});
            remember(tab, text);
            return true;
        }
    }
    Server& s = servers.at(tab);
    if (s.connected()) {
        if (!m_engine.sendToServer(tab, text))
            return false;
    } else {
        s.console().append(m_engine.timePrefix() + text);
    }
    remember(tab, text);
    m_engine.requestRefresh(tab);
    return true;
}

void CommandLine::remember(int tab, const QByteArray& text)
{
    if (!text.isEmpty() && (m_history.isEmpty() || m_history.first() != text)) {
        m_history.prepend(text);
        Q_EMIT submitted(tab, text);
        Q_EMIT historyChanged();
    }
}

void CommandLine::restoreHistory(const QList<QByteArray>& older)
{
    if (older.isEmpty())
        return;
    m_history.append(older);
    Q_EMIT historyChanged();
}

std::optional<QByteArray> CommandLine::recall(const QByteArray& text) const
{
    if (text != "//")
        return std::nullopt;
    return m_history.isEmpty() ? QByteArray() : m_history.first();
}

QByteArray CommandLine::complete(const QByteArray& text, const QList<QByteArray>& names)
{
    if (text.isEmpty())
        return text;
    const qsizetype space = text.lastIndexOf(' ');
    const QByteArray head = text.left(space + 1);
    if (m_prefix.isEmpty())
        m_prefix = text.mid(space + 1);
    const QByteArray pattern = m_prefix.toLower() + '*';
    for (const QByteArray& name : names)
        if (BenneVan(pattern, name.toLower()))
            return head + name;
    return text;
}

} // namespace morva
