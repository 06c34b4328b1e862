/*
 * Runs one WebConsole for a front end. start() is called once, after the engine has read its
 * configuration, and creates the console when it is first needed. Each later webSettingsChanged
 * signal goes to restart(), which stops the console and starts it again if [WEB] Enabled still
 * holds. Start results, and a stop caused by switching the console off, go to the Reporter given
 * at construction. The console object is kept after stop(), so a later start reuses it.
 */
#include "web/web_console_host.h"

#include "core/text_codec.h"
#include "core/web_settings_text.h"
#include "root/engine.h"
#include "web/web_console.h"

namespace morva {

WebConsoleHost::WebConsoleHost(Engine& engine, Reporter report, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_report(std::move(report))
{
    connect(&m_engine, &EngineCore::webSettingsChanged, this, &WebConsoleHost::restart);
}

WebConsoleHost::~WebConsoleHost() = default;

WebConsoleHost::Reporter WebConsoleHost::toConsole(Engine& engine)
{
    // The lambda holds the engine by reference, so a Reporter made here must not outlive that
    // engine.
    return [&engine](Event event, const QString& detail) {
        const QString text = event == Event::Listening    ? QStringLiteral("Web console at %1").arg(detail)
                             : event == Event::NotStarted ? QStringLiteral("Web console not started: %1").arg(detail)
                                                          : QStringLiteral("Web console stopped.");
        engine.consoleLine(engine.servers().current(), toServer(text));
    };
}

void WebConsoleHost::start()
{
    m_started = true;
    const TWebConfig& config = m_engine.config().Web;
    if (!config.Enabled)
        return;
    if (!m_console)
        m_console = std::make_unique<WebConsole>(m_engine);
    const QString problem = m_console->start(web_text::withFilesIn(m_engine.dataDir(), config));
    if (problem.isEmpty())
        m_report(Event::Listening, m_console->url());
    else
        m_report(Event::NotStarted, problem);
}

void WebConsoleHost::stop()
{
    if (m_console)
        m_console->stop();
}

void WebConsoleHost::restart()
{
    // Before the start-up the configuration is still being read; start() serves what it ends with.
    if (!m_started)
        return;
    // Read before stop(), since afterwards the console no longer listens; only a console that was
    // listening reports Stopped when the settings switch it off.
    const bool wasListening = m_console && m_console->isListening();
    stop();
    if (m_engine.config().Web.Enabled)
        start();
    else if (wasListening)
        m_report(Event::Stopped, QString());
}

} // namespace morva
