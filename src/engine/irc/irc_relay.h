#pragma once

#include "config/event_table.h"
#include "core/engine_seams.h"
#include "irc/irc_client.h"
#include "irc/irc_console.h"

#include <QByteArray>
#include <QList>
#include <QObject>

namespace morva {

class EngineCore;

// The bot's side of the IRC connection: the connect toggle, the IRC console, the welcome with its
// optional service-bot login and JOIN, the names list, the command line, channel announcements and
// the hand-over of every received message to the "OnIRCMessage" scripts. It is the engine's channel
// seam (connected, announce, message, toggle, nickname), installed by the composition root.
class IrcRelay final : public ChannelLink {
    Q_OBJECT
public:
    explicit IrcRelay(EngineCore& engine, QObject* parent = nullptr);
    ~IrcRelay() override;

    IrcClient& client() { return m_client; }
    IrcConsole& console() { return m_console; }
    const IrcConsole& console() const { return m_console; }

    // The connect / disconnect toggle: the IRCConnect button, shutdown and the script statement KILL.
    void toggleIrcConnection();
    // True while connecting or up: the toggle then disconnects.
    bool engaged() const;

    // Enter on the command line: a line beginning with "/" is sent raw without it, anything else to
    // the channel. True when sent (the view then clears the line); false while down or on a failed send.
    bool sendIrcCommand(const QByteArray& text);
    // Every line sent from the command line, oldest first.
    const QList<QByteArray>& commandHistory() const { return m_history; }

    // One message to a target, spaced from the previous one without blocking; nothing while down.
    bool sendIrcMessage(const QByteArray& target, const QByteArray& text);
    // The channel seam. An announcement or a script's message is queued and spaced like sendIrcMessage,
    // nothing while down; the toggle runs after the calling script has ended.
    bool isConnected() const override;
    void announce(const QByteArray& text) override;
    void message(const QByteArray& text) override;
    void toggle() override;
    QByteArray nick() const override;

    // Nicknames of the last names reply, sorted.
    const QList<QByteArray>& users() const { return m_users; }

Q_SIGNALS:
    void engagedChanged(bool engaged);
    // The settings that only take effect at connect are locked while the connection is up.
    void fieldsLocked(bool locked);
    void usersChanged(const QList<QByteArray>& users);
    void commandHistoryChanged();

private:
    void onConnected();
    void onConnectFailed();
    void onCertificateRefused(const QByteArray& reason, const QByteArray& fingerprint);
    void onDisconnected();
    void onLineReceived(const QByteArray& line);
    void onNumeric(int code);
    void onJoined(const QByteArray& channel);
    void onUserJoined(const QByteArray& nick, const QByteArray& channel);
    void onLeft(const QByteArray& channel);
    void onNames(const QByteArray& channel, const QList<QByteArray>& nicks);
    void onError(const QByteArray& text);
    void consoleEvent(const QByteArray& text);
    void followState();
    void raiseServerEvent(GlobalEvent event);

    EngineCore& m_engine;
    IrcClient m_client;
    IrcConsole m_console;
    QList<QByteArray> m_users;
    QList<QByteArray> m_history;
    bool m_engaged = false;
};

} // namespace morva
