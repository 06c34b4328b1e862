#pragma once

#include <QByteArray>

namespace morva {

// Everything a script statement can do to the program. The interpreter reaches the program only
// through this, so its parsing can be tested with a recording host.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // IRCmsg: one channel message; nothing when the bot is not connected.
    virtual void ircMessage(const QByteArray& text) = 0;
    // ADMINmsg: bring the server's tab to the front and raise the desktop alert.
    virtual void adminAlert(int server, const QByteArray& text) = 0;
    // TIMER: a new enabled script timer for the server.
    virtual void addTimer(int server, const QByteArray& name, const QByteArray& scriptFile, int loop,
                          int intervalMs) = 0;
    // KILL: connect or disconnect the IRC bot.
    virtual void ircToggle() = 0;
    // HIDE and HIDE LOG: the poll's one-shot flags.
    virtual void hideNextLine() = 0;
    virtual void hideNextLog() = 0;
    // CLEAR and write.
    virtual void clearConsole(int server) = 0;
    virtual void write(int server, const QByteArray& text) = 0;
    // WRITEFILE with an already checked relative name; false when the file cannot be written.
    virtual bool appendToFile(const QByteArray& name, const QByteArray& line) = 0;
    // A server command; false when the send fails (the server is not connected).
    virtual bool sendCommand(int server, const QByteArray& line) = 0;
    // A line not run because substitution would make it longer than the interpreter's bound; the run
    // ends after it.
    virtual void lineSkipped(int server, const QByteArray& scriptLine) = 0;
};

} // namespace morva
