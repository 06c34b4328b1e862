#pragma once

#include "core/prompter.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace morva {

class Engine;
class HistoryCommands;
class WebConsoleHost;

// Answers every question No / Cancel and prints messages on standard error.
class HeadlessPrompter final : public DeclinePrompter {
public:
    void message(Kind kind, const QByteArray& text, const QByteArray& caption) override;
};

// The whole engine without a window: console lines on standard output, commands from standard
// input, SIGINT / SIGTERM close it in the window's closing order.
//   out: "<tab>\t<name>\t<line>" for server consoles, "irc\t\t<line>" for the IRC console
//        (every field escaped by headlessField(): no text adds a row or a field)
//   in:  "N text" (tab N's command line), "#connect N", "#disconnect N", "#connectall",
//        "#disconnectall", "#irc", "#quit", and the history's "#search", "#player", "#audit"
//        (see HistoryCommands); tabs count from 1
//   an input line that names no command or no tab: "error\t\t<what>"
//   with [WEB] Enabled=1 the web console is served; where it listens, or why it does not, goes to
//   standard error ("morva: info: ..." / "morva: error: ...")
class HeadlessRunner final : public QObject {
    Q_OBJECT
public:
    explicit HeadlessRunner(Engine& engine, QObject* parent = nullptr);
    ~HeadlessRunner() override;

    // Wires output, input and signals, then runs the start-up.
    void start();
    // Handles one line of input as typed.
    void command(const QByteArray& line);
    // The closing sequence, then the event loop ends with status 0.
    void quit();

    static void installSignalHandlers();

private:
    void startWeb();
    void watchServer(int index);
    void onStdin();
    void onSignal();
    void print(const QByteArray& tab, const QByteArray& name, const QByteArray& line);
    void write(const QByteArray& out);
    void selectTab(int index);
    // An input line that does nothing: "error\t\t<what>" on standard output, in line with the rest.
    void error(const QByteArray& what);
    static QByteArray firstWord(const QByteArray& line);

    Engine& m_engine;
    std::unique_ptr<QSocketNotifier> m_stdin;
    std::unique_ptr<QSocketNotifier> m_signals;
    std::unique_ptr<HistoryCommands> m_historyCommands;
    std::unique_ptr<WebConsoleHost> m_web;
    QByteArray m_pending;
    bool m_quitting = false;
    bool m_flushScheduled = false;
};

} // namespace morva
