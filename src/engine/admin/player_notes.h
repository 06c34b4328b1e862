#pragma once

#include "admin/local_command.h"
#include "core/moderation_records.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

namespace morva {

class EngineCore;
class ModerationStore;

// What admins write down about a player: notes kept as entries of kind Note on "name:EXACT NAME"
// (any case), each change a ModChange, nothing deleted (a removed note is marked lifted). Shown in the
// player menu's History, the web console's player page and the headless runner's "#player" rows.
// Its commands on the command line are /mnote, /mnotes and /munnote.
class PlayerNotes final : public QObject, public LocalCommand {
    Q_OBJECT
public:
    static constexpr int MaxNotes = 10000;
    // A player's name as the servers give it is at most 24 characters; a little room for odd ones.
    static constexpr int MaxNameLength = 32;

    explicit PlayerNotes(EngineCore& core, QObject* parent = nullptr);

    // Where notes and their changes are kept; the notes in force are read from it. Null, or a store
    // that keeps nothing: memory only.
    void setStore(ModerationStore* store);
    // A note as another MORVA service sharing the store left it: taken in, or let go when removed,
    // without being recorded again.
    void applyStored(const ModEntry& note);

    // For ActingAdmin::current() and SendOrigin::current().
    ModOutcome add(const QString& player, const QString& text);
    // Marks it lifted; kept in the store. `id`: the note's id or its first 8 or more characters.
    ModOutcome remove(const QString& id, const QString& why);
    // In force, any case, newest first.
    QList<ModEntry> notesFor(const QString& player) const;
    void changes(const QString& id, QObject* receiver, std::function<void(const QList<ModChange>&)> done);

    // "name:Major" for "Major".
    static QString targetOf(const QString& player);

    bool handles(int tab, const QByteArray& text) const override;
    void run(int tab, const QByteArray& text, const QStringList& scope) override;

Q_SIGNALS:
    void changed();

private:
    void put(const ModEntry& note);
    void loaded(const QList<ModEntry>& notes);
    ModOutcome commit(const ModEntry& before, const ModEntry& after, const QString& action, const QString& why,
                      const QString& message);
    void answer(int tab, const QString& text);

    EngineCore& m_core;
    ModerationStore* m_store = nullptr;
    QHash<QString, QList<ModEntry>> m_notes; // by lower-case target, oldest first
    int m_count = 0;
    QHash<QString, QList<ModChange>> m_memoryChanges;
};

} // namespace morva
