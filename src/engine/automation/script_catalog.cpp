/*
 * Builds, once per process, the script events from EventTable plus the timer pseudo-event, and the
 * fixed built-in variables with example values. It also answers which variable names a script may
 * use. exampleTable lays out the table the way EventRunner::buildTable does, event variables first
 * and built-ins after, filled with examples and user overrides. For OnIRCMessage it also puts the
 * "$$n" words in front. knownFor, knownAnywhere and exampleTable all read events() and builtins(),
 * so those two lists decide what the checker accepts.
 */
#include "automation/script_catalog.h"

#include "automation/event_runner.h"
#include "config/event_table.h"

namespace morva {

namespace {

// A "$$" followed by at least one digit and nothing else: "$$1" and "$$12" pass, while "$$" and
// "$$1a" do not.
bool ircWord(QByteArrayView name)
{
    if (name.size() < 3 || !name.startsWith("$$"))
        return false;
    for (qsizetype i = 2; i < name.size(); ++i)
        if (name.at(i) < '0' || name.at(i) > '9')
            return false;
    return true;
}

// Words as a channel message is cut for "$$1" ..: runs of blanks separate them.
QList<QByteArray> words(const QByteArray& message)
{
    QList<QByteArray> out;
    // simplified() folds runs of whitespace to single spaces and strips the ends, so "  hi   there
    // " gives "hi" and "there". The empty test only matters for an all-blank message, which splits
    // into one empty piece.
    for (const QByteArray& w : message.simplified().split(' '))
        if (!w.isEmpty())
            out.append(w);
    return out;
}

} // namespace

const QList<ScriptEventInfo>& ScriptCatalog::events()
{
    // Built on the first call and kept, so the returned reference and the pointers event() hands
    // out stay valid for the rest of the program.
    static const QList<ScriptEventInfo> all = [] {
        QList<ScriptEventInfo> out;
        for (const EventInfo& e : EventTable) {
            ScriptEventInfo info{e.nameBytes(), {}};
            for (const EventVariable& v : e.variables)
                info.variables.append({QByteArray(v.name.data(), qsizetype(v.name.size())),
                                       QByteArray(v.example.data(), qsizetype(v.example.size()))});
            out.append(info);
        }
        // The timer pseudo-event comes last and has no variables of its own, so its scripts see
        // only the built-ins.
        out.append(ScriptEventInfo{TimerEvent, {}});
        return out;
    }();
    return all;
}

const ScriptEventInfo* ScriptCatalog::event(QByteArrayView name)
{
    // A linear search in list order; the first case-insensitive match wins.
    for (const ScriptEventInfo& e : events())
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

const QList<ScriptVariable>& ScriptCatalog::builtins()
{
    // The order of the run's table after the event's own variables.
    static const QList<ScriptVariable> all = {
        {"$VERSION", EventRunner::Version},
        {"$CLOCK", "14:02:11"},
        {"$SERVER_NAME", "Server1"},
        {"$SERVER_NUM", "1"},
        {"$PREFIX", "!"},
        {"$BOTNICK", "Morva"},
        {"$SERVER_COUNT", "1"},
        {"$ALPHA_PLAYERS", "4"},
        {"$BRAVO_PLAYERS", "3"},
        {"$CHARLIE_PLAYERS", "0"},
        {"$DELTA_PLAYERS", "0"},
        {"$MAXPLAYERS", "16"},
        {"$ALPHA_SCORE", "7"},
        {"$BRAVO_SCORE", "5"},
        {"$CHARLIE_SCORE", "0"},
        {"$DELTA_SCORE", "0"},
        {"$NEXTMAP", "ctf_Run"},
        {"$MAP", "ctf_Ash"},
    };
    return all;
}

QList<QByteArray> ScriptCatalog::eventNames()
{
    QList<QByteArray> out;
    for (const ScriptEventInfo& e : events())
        out.append(e.name);
    return out;
}

bool ScriptCatalog::knownFor(const ScriptEventInfo& event, QByteArrayView name)
{
    // Built-ins are tried first, then the event's own names. The comparison is exact, so "$map" is
    // not "$MAP".
    for (const ScriptVariable& v : builtins())
        if (v.name == name)
            return true;
    for (const ScriptVariable& v : event.variables)
        if (v.name == name)
            return true;
    // Any "$$n" counts, with no upper bound on n, but only for OnIRCMessage.
    return event.name == "OnIRCMessage" && ircWord(name);
}

bool ScriptCatalog::knownAnywhere(QByteArrayView name)
{
    // Each event repeats the built-in search, so one call costs events times variables
    // comparisons.
    for (const ScriptEventInfo& e : events())
        if (knownFor(e, name))
            return true;
    return false;
}

bool ScriptCatalog::exampleTable(const ScriptEventInfo& event, const QList<ScriptVariable>& given,
                                 QList<QByteArray>& names, QList<QByteArray>& values, QByteArray* badName)
{
    names.clear();
    values.clear();
    for (const ScriptVariable& v : event.variables) {
        names.append(v.name);
        values.append(v.example);
    }
    for (const ScriptVariable& v : builtins()) {
        names.append(v.name);
        values.append(v.example);
    }
    QList<QByteArray> wordNames;
    QList<QByteArray> wordValues;
    for (const ScriptVariable& g : given) {
        // A given name replaces the example in place, keeping its position. A repeated given name
        // overwrites the earlier value.
        const qsizetype at = names.indexOf(g.name);
        if (at >= 0) {
            values[at] = g.example;
        } else if (event.name == "OnIRCMessage" && ircWord(g.name)) {
            wordNames.append(g.name);
            wordValues.append(g.example);
        } else {
            // The first unknown name ends the build, and names and values may already hold
            // overrides applied before it.
            if (badName)
                *badName = g.name;
            return false;
        }
    }
    if (event.name == "OnIRCMessage") {
        // The words come first in the table, as the relay hands them over.
        if (wordNames.isEmpty()) {
            // Words are taken from $MESSAGE only when none were given, so giving "$$1" leaves
            // every other word out. Example: "!map  ctf_Ash" gives $$1 "!map" and $$2 "ctf_Ash".
            const QList<QByteArray> w = words(values.at(names.indexOf("$MESSAGE")));
            for (qsizetype i = 0; i < w.size(); ++i) {
                wordNames.append("$$" + QByteArray::number(i + 1));
                wordValues.append(w.at(i));
            }
        }
        // Words go in front, so with two words the event's first own variable sits at index 2.
        names = wordNames + names;
        values = wordValues + values;
    }
    return true;
}

} // namespace morva
