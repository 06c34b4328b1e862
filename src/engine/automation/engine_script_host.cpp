/*
 * Carries out each script statement on the running engine. Channel messages and the toggle go to
 * the engine's channel link. An alert first asks for its server to become current and is then
 * raised through AdminAlert. Timers go to addScriptTimer, and the hide statements only set flags
 * on EngineCore. Console text and commands go to EngineCore by tab number, and file lines are
 * appended under the data directory. Each over-long script line is reported once, with at most
 * 1000 distinct lines remembered for the host's lifetime.
 */
#include "automation/engine_script_host.h"

#include "automation/admin_alert.h"
#include "automation/script_timers.h"
#include "core/engine_core.h"
#include "core/line_framer.h"

#include <QFile>

namespace morva {

EngineScriptHost::EngineScriptHost(EngineCore& engine, AdminAlert& alert)
    : m_engine(engine)
    , m_alert(alert)
{
}

void EngineScriptHost::ircMessage(const QByteArray& text)
{
    // The bot queues and spaces the messages.
    if (ChannelLink* c = m_engine.channel(); c && c->isConnected())
        c->message(text);
}

void EngineScriptHost::adminAlert(int server, const QByteArray& text)
{
    // An invalid tab is dropped silently, before anything is asked of the server table.
    if (!m_engine.servers().valid(server))
        return;
    // The alert's server is asked to become current only when it is not already, so the alert and
    // the tab it concerns come up together.
    if (server != m_engine.servers().current())
        m_engine.servers().requestCurrent(server);
    m_alert.raise(m_engine.servers().at(server).name(), text);
}

void EngineScriptHost::addTimer(int server, const QByteArray& name, const QByteArray& scriptFile, int loop,
                                int intervalMs)
{
    addScriptTimer(m_engine, server, name, scriptFile, loop, intervalMs, true);
}

void EngineScriptHost::ircToggle()
{
    if (ChannelLink* c = m_engine.channel())
        c->toggle();
}

void EngineScriptHost::hideNextLine()
{
    // Only the engine's flag is set here; nothing on this host resets it.
    m_engine.ShowNextLine = false;
}

void EngineScriptHost::hideNextLog()
{
    m_engine.LogNextLine = false;
}

void EngineScriptHost::clearConsole(int server)
{
    if (m_engine.servers().valid(server))
        m_engine.servers().at(server).console().clear();
}

void EngineScriptHost::write(int server, const QByteArray& text)
{
    m_engine.consoleLine(server, text);
}

bool EngineScriptHost::appendToFile(const QByteArray& name, const QByteArray& line)
{
    QFile file(m_engine.dataDir().filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Every appended line ends in CR LF whatever the platform.
    const QByteArray bytes = LineFramer::showLineBreaks(line) + "\r\n";
    // Success needs the whole line written and flushed; a short write or a failed flush reports
    // false even though part of the line may already be in the file.
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return ok;
}

bool EngineScriptHost::sendCommand(int server, const QByteArray& line)
{
    return m_engine.sendToServer(server, line);
}

void EngineScriptHost::lineSkipped(int server, const QByteArray& scriptLine)
{
    // A hostile value meets the same line on every message: say it once, and keep the record small.
    if (m_skippedLines.contains(scriptLine) || m_skippedLines.size() >= 1000)
        return;
    m_skippedLines.insert(scriptLine);
    // Only the first 200 bytes of the line are shown.
    m_engine.consoleLine(server, "Script line skipped, too long with its values: " + scriptLine.left(200));
}

} // namespace morva
