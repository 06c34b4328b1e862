#pragma once

#include "automation/script_host.h"

#include <QList>

namespace morva {

// What one script statement would have done.
struct ScriptEffect {
    enum class Kind { Send, Console, Irc, File, Timer, Alert, Hide, HideLog, Clear, IrcToggle, Skipped };
    Kind kind = Kind::Send;
    int line = 0;    // the script line that did it, when the caller knows
    QByteArray text; // the command, console text, channel text, file line, alert text
    QByteArray file; // File: the file name; Timer: the script file
    QByteArray name; // Timer: the timer's name
    int loop = 0;    // Timer: the repeat value
    int intervalMs = 0;

    friend bool operator==(const ScriptEffect&, const ScriptEffect&) = default;
};

// A script host that does nothing but write down what it was asked: the dry run's and the tests'
// window onto the real interpreter. Sends "succeed", so a run goes as it would on a live server.
class RecordingScriptHost final : public ScriptHost {
public:
    QList<ScriptEffect> effects;
    int currentLine = 0; // stamped on every effect recorded from now on

    void ircMessage(const QByteArray& text) override;
    void adminAlert(int server, const QByteArray& text) override;
    void addTimer(int server, const QByteArray& name, const QByteArray& scriptFile, int loop, int intervalMs) override;
    void ircToggle() override;
    void hideNextLine() override;
    void hideNextLog() override;
    void clearConsole(int server) override;
    void write(int server, const QByteArray& text) override;
    bool appendToFile(const QByteArray& name, const QByteArray& line) override;
    bool sendCommand(int server, const QByteArray& line) override;
    void lineSkipped(int server, const QByteArray& scriptLine) override;

private:
    void record(ScriptEffect::Kind kind, const QByteArray& text, const QByteArray& file = {});
};

} // namespace morva
