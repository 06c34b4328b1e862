#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

namespace morva {

// What core asks of the services above it. The composition root installs one of each; core holds
// them by guarded pointer, so either side may go first, and without one core carries on alone.

// Runs the script files of events, "/load" and timers (the automation).
class ScriptRunner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Runs a script file for a server with the event's variables.
    virtual void runScript(const QList<QByteArray>& names, const QList<QByteArray>& values, const QByteArray& file,
                           int server) = 0;
    // Forgets the interpreter's condition state (a player joined: the check starts over).
    virtual void resetCondition() = 0;
};

// The IRC channel the bot relays to.
class ChannelLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isConnected() const = 0;
    // One announcement of the engine (the text after " :").
    virtual void announce(const QByteArray& text) = 0;
    // One message of a script (IRCmsg), queued and spaced by the bot.
    virtual void message(const QByteArray& text) = 0;
    // The bot's connect / disconnect toggle (script statement KILL), carried out after the script.
    virtual void toggle() = 0;
    // The bot's nickname, known before it connects.
    virtual QByteArray nick() const = 0;
};

} // namespace morva
