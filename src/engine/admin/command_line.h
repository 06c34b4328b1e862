#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <optional>

namespace morva {

class EngineCore;
class LocalCommand;

// The one path by which an administrator's commands reach the current server: submit with its echo
// when disconnected, the history (newest first, shared by every tab), the "//" recall and the Tab
// name completion. The window and the headless runner drive the same object.
class CommandLine final : public QObject {
    Q_OBJECT
public:
    explicit CommandLine(EngineCore& engine, QObject* parent = nullptr);

    // Enter: sends the text to the current server when it is connected (also when empty), otherwise shows
    // it in its console with the time prefix; remembers it; asks for a refresh. False when a step
    // failed: the remaining steps are skipped and the caller keeps the text.
    bool submit(const QByteArray& text);
    // The same for the server of `tab`, whichever tab is current (the web console names its tab).
    // "@eu /command" (any case) goes instead to every connected server of group eu, "@all /command" to
    // every connected server, each as if typed on its tab; a command of MORVA's own runs once, for the
    // group. Answers go to the console of `tab`. Refused (false) when the actor (ActingAdmin) may not act
    // on `tab`'s server, or an actor limited to groups names a group outside them or "all".
    bool submitTo(int tab, const QByteArray& text);

    // MORVA's own commands ("/mban ..."), asked in this order before a text goes to a server; not
    // owned (the root installs them and outlives the command line's use).
    void addLocalCommand(LocalCommand* command) { m_local.append(command); }

    const QList<QByteArray>& history() const { return m_history; }
    // Older entries from a previous run (newest first), placed after those of this run.
    void restoreHistory(const QList<QByteArray>& older);

    // A text that has become exactly "//" turns into the newest history entry (empty without one).
    std::optional<QByteArray> recall(const QByteArray& text) const;

    // Tab: the last word completed to the first name, in the order given, that starts with the
    // remembered prefix (ignoring ASCII case). The prefix is taken from the last word when empty.
    QByteArray complete(const QByteArray& text, const QList<QByteArray>& names);
    // Any key but Tab forgets the prefix.
    void resetCompletion() { m_prefix.clear(); }
    const QByteArray& completionPrefix() const { return m_prefix; }

Q_SIGNALS:
    void historyChanged();
    // A text just submitted on `tab` that entered the history (the history records it for that tab).
    void submitted(int tab, const QByteArray& text);

private:
    void remember(int tab, const QByteArray& text);
    bool submitToGroup(int tab, const QString& group, const QByteArray& command, const QByteArray& text);
    bool runLocal(int tab, const QByteArray& command, const QStringList& scope, const QByteArray& text);

    EngineCore& m_engine;
    QList<LocalCommand*> m_local;
    QList<QByteArray> m_history;
    QByteArray m_prefix;
};

} // namespace morva
