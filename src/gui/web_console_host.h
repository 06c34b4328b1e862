#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace morva {

class Engine;
class WebConsole;

// The web console as the window serves it: started after the engine's start-up when [WEB] says so,
// restarted when the settings dialog changes the web settings, stopped before the engine closes.
// Where it listens, or why it does not, is one line in the current tab's console.
class WebConsoleHost final : public QObject {
    Q_OBJECT
public:
    explicit WebConsoleHost(Engine& engine, QObject* parent = nullptr);
    ~WebConsoleHost() override;

    // Serves the console when the settings say so (after the configuration was read).
    void start();
    // Silently, before the engine closes.
    void stop();
    // Null until the console was first turned on.
    WebConsole* console() const { return m_console.get(); }

private:
    void restart();
    void say(const QString& text);

    Engine& m_engine;
    std::unique_ptr<WebConsole> m_console;
    bool m_started = false; // start() was called: later changes restart the console
};

} // namespace morva
