#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace morva {

class Engine;
class WebConsole;

// The web console as a front end runs it, the window and the headless runner alike: started after
// the engine's start-up when [WEB] says so, restarted when the web settings change, stopped before
// the engine closes. Where it listens, or why it does not, goes to the front end's reporter.
class WebConsoleHost final : public QObject {
    Q_OBJECT
public:
    enum class Event { Listening, NotStarted, Stopped };
    // Listening: the address; NotStarted: the reason; Stopped: empty.
    using Reporter = std::function<void(Event event, const QString& detail)>;

    WebConsoleHost(Engine& engine, Reporter report, QObject* parent = nullptr);
    ~WebConsoleHost() override;

    // One line in the current tab's console, as the window reports.
    static Reporter toConsole(Engine& engine);

    // Serves the console when the settings say so (after the configuration was read).
    void start();
    // Silently, before the engine closes.
    void stop();
    // Null until the console was first turned on.
    WebConsole* console() const { return m_console.get(); }

private:
    void restart();

    Engine& m_engine;
    Reporter m_report;
    std::unique_ptr<WebConsole> m_console;
    bool m_started = false; // start() was called: later changes restart the console
};

} // namespace morva
