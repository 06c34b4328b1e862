#include "automation/script_catalog.h"

#include "automation/event_runner.h"

namespace morva {

namespace {

const ScriptVariable ServerIp{"$SERVER_IP", "127.0.0.1"};
const ScriptVariable ServerPort{"$SERVER_PORT", "23073"};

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
    for (const QByteArray& w : message.simplified().split(' '))
        if (!w.isEmpty())
            out.append(w);
    return out;
}

} // namespace

const QList<ScriptEventInfo>& ScriptCatalog::events()
{
    static const QList<ScriptEventInfo> all = {
        {"OnLoad", {}},
        {"OnExit", {}},
        {"OnConnect", {ServerIp, ServerPort}},
        {"OnDisconnect", {ServerIp, ServerPort}},
        {"OnJoinRequest", {{"$PLAYER_IP", "10.1.2.3"}, {"$PLAYER_PORT", "23073"}, ServerIp, ServerPort}},
        {"OnPlayerJoin", {{"$PLAYER_NAME", "Major"}, {"$PLAYER_IP", "10.1.2.3"}, ServerIp, ServerPort}},
        {"OnPlayerLeave", {{"$PLAYER_NAME", "Major"}, ServerIp, ServerPort}},
        {"OnPlayerSpeak",
         {{"$MESSAGE", "!admin please"},
          {"$PLAYER_NAME", "Major"},
          {"$PLAYER_NUM", "3"},
          {"$PLAYER_SCORE", "12"},
          {"$PLAYER_DEATHS", "8"},
          {"$PLAYER_RATE", "1.50"},
          {"$PLAYER_PING", "45"},
          {"$PLAYER_TEAM", "1"},
          {"$PLAYER_IP", "10.1.2.3"},
          ServerIp,
          ServerPort,
          {"$TEAMCHAT", "false"}}},
        {"OnAdminConnect", {{"$ADMIN_IP", "10.0.0.7"}, ServerIp, ServerPort, {"$LOGIN_SUCCESS", "true"}}},
        {"OnAdminDisconnect", {ServerIp, ServerPort}},
        {"OnTimeLeft", {{"$TIME_LEFT", "5"}, ServerIp, ServerPort}},
        {"OnData", {{"$DATA", "[Major] !admin please"}, ServerIp, ServerPort}},
        {"OnRefresh", {ServerIp, ServerPort}},
        {"OnIRCMessage",
         {{"$SENDER_NAME", "Alice"},
          {"$SENDER_IDENT", "alice"},
          {"$SENDER_HOST", "irc.example.org"},
          {"$CHANNEL", "#morva"},
          {"$MESSAGE", "!status now"}}},
        {"OnIRCJoin", {{"$CHANNEL_NAME", "#morva"}}},
        {"OnIRCPart", {{"$CHANNEL_NAME", "#morva"}}},
        {"OnIRCConnect", {{"$SERVER_IP", "irc.example.org"}, {"$SERVER_PORT", "6667"}}},
        {"OnIRCDisconnect", {{"$SERVER_IP", "irc.example.org"}, {"$SERVER_PORT", "6667"}}},
        {TimerEvent, {}},
    };
    return all;
}

const ScriptEventInfo* ScriptCatalog::event(QByteArrayView name)
{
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
    for (const ScriptVariable& v : builtins())
        if (v.name == name)
            return true;
    for (const ScriptVariable& v : event.variables)
        if (v.name == name)
            return true;
    return event.name == "OnIRCMessage" && ircWord(name);
}

bool ScriptCatalog::knownAnywhere(QByteArrayView name)
{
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
        const qsizetype at = names.indexOf(g.name);
        if (at >= 0) {
            values[at] = g.example;
        } else if (event.name == "OnIRCMessage" && ircWord(g.name)) {
            wordNames.append(g.name);
            wordValues.append(g.example);
        } else {
            if (badName)
                *badName = g.name;
            return false;
        }
    }
    if (event.name == "OnIRCMessage") {
        // The words come first in the table, as the relay hands them over.
        if (wordNames.isEmpty()) {
            const QList<QByteArray> w = words(values.at(names.indexOf("$MESSAGE")));
            for (qsizetype i = 0; i < w.size(); ++i) {
                wordNames.append("$$" + QByteArray::number(i + 1));
                wordValues.append(w.at(i));
            }
        }
        names = wordNames + names;
        values = wordValues + values;
    }
    return true;
}

} // namespace morva
