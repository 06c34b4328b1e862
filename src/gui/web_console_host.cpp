/*
 * Starts, restarts and stops the engine's web console for the window, and reports the outcome as a
 * line in the current tab's console. The WebConsole is made on the first start that finds the web
 * settings enabled, and it is kept for later restarts. restart() runs on every web settings change
 * but does nothing until start() has run once.
 */
#include "gui/web_console_host.h"

#include "core/web_settings_text.h"
#include "gui/text_codec.h"
#include "root/engine.h"
#include "web/web_console.h"

namespace morva {

WebConsoleHost::WebConsoleHost(Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    connect(&m_engine, &EngineCore::webSettingsChanged, this, &WebConsoleHost::restart);
}

WebConsoleHost::~WebConsoleHost() = default;

void WebConsoleHost::start()
{
    m_started = true;
    const TWebConfig& config = m_engine.config().Web;
    if (!config.Enabled)
        return;
    if (!m_console)
        m_console = std::make_unique<WebConsole>(m_engine);
    const QString problem = m_console->start(web_text::withFilesIn(m_engine.dataDir(), config));
    say(problem.isEmpty() ? QStringLiteral("Web console at %1").arg(m_console->url())
                          : QStringLiteral("Web console not started: %1").arg(problem));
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
    // This is read before stop(), so "stopped" is reported only when the console really was
    // listening.
    const bool wasListening = m_console && m_console->isListening();
    stop();
    if (m_engine.config().Web.Enabled)
        start();
    else if (wasListening)
        say(QStringLiteral("Web console stopped."));
}

void WebConsoleHost::say(const QString& text)
{
    m_engine.consoleLine(m_engine.servers().current(), toServer(text));
}

} // namespace morva
