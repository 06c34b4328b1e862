// A server's connection settings and events, and the event scripts: read by admin and owner, changed
// by the owner only, always through the engine (EngineCore::applySettings, the engine's script
// files), saved as the settings dialog saves, and recorded in the audit without any secret.
#include "web/web_api.h"

#include "automation/script_catalog.h"
#include "automation/script_checker.h"
#include "automation/script_files.h"
#include "core/text_codec.h"
#include "root/config_file.h"
#include "root/engine.h"

#include <QDir>
#include <QJsonArray>

#include <map>
#include <utility>

namespace morva {

namespace {

// Builds one object per event of the section, in eventsOf order, and indexes settings by the
// event's number. "script" is the plain script name, or null when the stored file has none.
QJsonArray eventsJson(EventSection section, const auto& settings)
{
    QJsonArray out;
    for (const EventInfo* e : eventsOf(section)) {
        const EventSetting& s = settings[size_t(e->number)];
        const QByteArray plain = script_files::plainNameOf(s.File);
        out.append(QJsonObject{{"event", QString::fromLatin1(e->nameBytes())},
                               {"on", s.On},
                               {"file", fromServer(s.File)},
                               {"script", plain.isEmpty() ? QJsonValue() : QJsonValue(fromServer(plain))}});
    }
    return out;
}

// The tab is shown 1-based (v.Tab + 1). The password itself is never output, only whether one is
// held. Number fields are sent as their text, as the engine holds them.
QJsonObject settingsJson(const SettingsValues& v)
{
    const ConnectionSettings& c = v.Connection;
    const ServerSettings& s = v.Server;
    QJsonArray messages;
    for (const QByteArray& m : s.AutoMsgList)
        messages.append(fromServer(m));
    return QJsonObject{{"tab", v.Tab + 1},
                       {"name", fromServer(c.Name)},
                       {"host", fromServer(c.Host)},
                       {"port", c.Port.text()},
                       {"passwordStored", c.PasswordHeld},
                       {"groups", QString::fromUtf8(c.Groups)},
                       {"savePassword", s.SavePass},
                       {"autoConnect", s.AutoConnect},
                       {"autoRetry", s.AutoRetry},
                       {"logging", s.Logging},
                       {"history", s.History},
                       {"hideLobby", s.HideLobby},
                       {"hideKills", s.HideKills},
                       {"autoSwap", s.AutoSwap},
                       {"autoBalance", s.AutoBalance},
                       {"balanceDiff", s.BalanceDiff.text()},
                       {"autoMessages", s.AutoMsg},
                       {"autoMessageSeconds", s.AutoMsgSeconds.text()},
                       {"autoMessageList", messages},
                       {"events", eventsJson(EventSection::Server, v.ServerEvents)},
                       {"globalEvents", eventsJson(EventSection::Global, v.GlobalEvents)}};
}

// A number as JSON gives it (8023 or "8023"): the engine reads and refuses the text.
std::optional<NumberText> numberText(const QJsonValue& v)
{
    // JSON numbers arrive as doubles, and 'g' with 17 digits keeps them whole, so 8023 becomes
    // "8023" and 80.5 stays "80.5" for the engine to refuse. Any type other than a number or text
    // gives nullopt.
    if (v.isDouble())
        return NumberText(QString::number(v.toDouble(), 'g', 17));
    if (v.isString())
        return NumberText(v.toString());
    return std::nullopt;
}

// An event file from the web: none, or a script of the scripts' folder by its plain name (stored as
// the settings page stores it, "script\NAME").
std::optional<QByteArray> eventFile(const QJsonValue& v)
{
    // Anything but text is refused. Trimmed empty text is kept empty, meaning no file.
    if (!v.isString())
        return std::nullopt;
    QByteArray name = toServer(v.toString().trimmed());
    if (name.isEmpty())
        return name;
    // An already stored form such as "script\a.cfg" is first reduced to its plain name, so either
    // form gives "script\a.cfg" once the name passes plainNameAllowed.
    if (const QByteArray plain = script_files::plainNameOf(name); !plain.isEmpty())
        name = plain;
    if (!script_files::plainNameAllowed(name))
        return std::nullopt;
    return "script\\" + name;
}

// Applies the events of `list` ([{event, on?, file?}]) to `settings`; the refusal's text, or empty.
QString takeEvents(const QJsonValue& list, EventSection section, auto& settings)
{
    // A value that is not a list is refused. Items are applied in place one by one, so a refusal
    // can come after earlier items were already written into settings.
    if (!list.isArray())
        return QStringLiteral("events are a list of {event, on, file}");
    for (const QJsonValue& item : list.toArray()) {
        const QJsonObject o = item.toObject();
        const EventInfo* e = findEvent(o.value(QLatin1String("event")).toString().toLatin1());
        // The event must exist and belong to this section; a global event named under "events" is
        // refused.
        if (!e || e->section != section)
            return QStringLiteral("no such event: %1").arg(o.value(QLatin1String("event")).toString());
        EventSetting& s = settings[size_t(e->number)];
        if (o.contains(QLatin1String("on"))) {
            if (!o.value(QLatin1String("on")).isBool())
                return QStringLiteral("on is true or false");
            s.On = o.value(QLatin1String("on")).toBool();
        }
        // The file it has already is kept as stored, wherever the settings dialog put it.
        if (o.contains(QLatin1String("file")) && o.value(QLatin1String("file")).toString() != fromServer(s.File)) {
            const auto file = eventFile(o.value(QLatin1String("file")));
            if (!file)
                return QStringLiteral("an event's file is the name of a script in the scripts' folder, without a "
                                      "folder: %1")
                    .arg(o.value(QLatin1String("file")).toString());
            s.File = *file;
        }
    }
    return QString();
}

// The body's fields applied to the values; the refusal's text, or empty. `changed` gets the names of
// the fields given.
QString takeFields(const QJsonObject& body, SettingsValues& v, QStringList& changed)
{
    // These tables point into v, so each accepted value is written straight into the caller's copy
    // of the settings.
    const std::map<QString, bool*> flags{{"savePassword", &v.Server.SavePass},   {"autoConnect", &v.Server.AutoConnect},
                                         {"autoRetry", &v.Server.AutoRetry},     {"logging", &v.Server.Logging},
                                         {"history", &v.Server.History},         {"hideLobby", &v.Server.HideLobby},
                                         {"hideKills", &v.Server.HideKills},     {"autoSwap", &v.Server.AutoSwap},
                                         {"autoBalance", &v.Server.AutoBalance}, {"autoMessages", &v.Server.AutoMsg}};
    const std::map<QString, NumberText*> numbers{{"port", &v.Connection.Port},
                                                 {"balanceDiff", &v.Server.BalanceDiff},
                                                 {"autoMessageSeconds", &v.Server.AutoMsgSeconds}};
    // Every key given is recorded in changed, even when its value is unchanged. An unknown key
    // refuses the whole body.
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        changed.append(key);
        if (const auto f = flags.find(key); f != flags.end()) {
            if (!value.isBool())
                return key + QStringLiteral(" is true or false");
            *f->second = value.toBool();
        } else if (const auto n = numbers.find(key); n != numbers.end()) {
            const auto number = numberText(value);
            if (!number)
                return key + QStringLiteral(" is a number");
            *n->second = *number;
        } else if (key == QLatin1String("groups")) {
            if (!value.isString())
                return QStringLiteral("groups is a text: \"eu, ctf\"");
            // Groups are stored as typed. Any checking of the names is left to the engine's
            // applySettings.
            v.Connection.Groups = value.toString().toUtf8();
        } else if (key == QLatin1String("name") || key == QLatin1String("host")) {
            if (!value.isString())
                return key + QStringLiteral(" is a text");
            // Name and host are trimmed. The password below is taken exactly as sent.
            const QByteArray text = toServer(value.toString().trimmed());
            (key == QLatin1String("name") ? v.Connection.Name : v.Connection.Host) = text;
        } else if (key == QLatin1String("password")) {
            if (!value.isString())
                return QStringLiteral("password is a text");
            v.Connection.Password = toServer(value.toString());
        } else if (key == QLatin1String("autoMessageList")) {
            if (!value.isArray())
                return QStringLiteral("autoMessageList is a list of texts");
            v.Server.AutoMsgList.clear();
            // The list is replaced as a whole, and items that are not text become empty lines.
            for (const QJsonValue& m : value.toArray())
                v.Server.AutoMsgList.append(toServer(m.toString()));
        } else if (key == QLatin1String("events")) {
            if (QString refused = takeEvents(value, EventSection::Server, v.ServerEvents); !refused.isEmpty())
                return refused;
        } else if (key == QLatin1String("globalEvents")) {
            if (QString refused = takeEvents(value, EventSection::Global, v.GlobalEvents); !refused.isEmpty())
                return refused;
        } else {
            return QStringLiteral("no such setting: %1").arg(key);
        }
    }
    return QString();
}

QJsonArray findingsJson(const QList<ScriptFinding>& findings)
{
    QJsonArray out;
    for (const ScriptFinding& f : findings)
        out.append(QJsonObject{{"line", f.line},
                               {"severity", QString::fromLatin1(ScriptChecker::severityName(f.severity))},
                               {"message", fromServer(f.message)}});
    return out;
}

} // namespace

// GET needs only ReadSettings. POST also needs EditSettings and the right to act on this tab.
void WebApi::serverSettings(const Call& c, int tab)
{
    if (c.method == "GET") {
        if (permitted(c, WebAction::ReadSettings))
            c.reply->json(200, settingsJson(m_engine.settingsValues(tab - 1)));
        return;
    }
    if (c.method != "POST")
        return c.reply->error(405, QStringLiteral("method not allowed"));
    if (!permitted(c, WebAction::EditSettings) || !mayActOnTab(c, tab))
        return;
    const SettingsValues before = m_engine.settingsValues(tab - 1);
    // The changes go into a copy. When a field is refused the copy is dropped, so the engine's
    // settings are untouched.
    SettingsValues v = before;
    QStringList given;
    if (const QString refused = takeFields(c.json, v, given); !refused.isEmpty())
        return c.reply->error(400, refused);
    // The engine validates the whole set and answers with an optional refusal, sent as a 400.
    if (const auto refused = m_engine.applySettings(tab - 1, v))
        return c.reply->error(400, fromServer(*refused));
    // The values are read back from the engine, so both the diff and the reply show what it
    // actually kept.
    const SettingsValues after = m_engine.settingsValues(tab - 1);
    const QJsonObject was = settingsJson(before);
    const QJsonObject now = settingsJson(after);
    QStringList changed;
    for (const QString& key : std::as_const(given))
        if (key == QLatin1String("password") ? true : was.value(key) != now.value(key))
            changed.append(key);
    // When nothing changed there is no save and no audit, but the settings are still returned.
    if (!changed.isEmpty()) {
        // As the settings dialog's OK does: the engine writes its own file, passwords protected.
        SaveConfig(m_engine, ConfigPath(m_engine));
        // The audit names only the fields, never their values, so a new password is not recorded.
        audit(c.who.origin(), "settings of tab " + QByteArray::number(tab) + " (" + after.Connection.Name +
                                  ") changed: " + changed.join(QStringLiteral(", ")).toUtf8());
    }
    c.reply->json(200, now);
}

void WebApi::scripts(const Call& c)
{
    // The rest of the path is joined with '/', so a name spread over several segments contains a
    // slash and is refused.
    if (c.path.size() < 2)
        return c.reply->error(404, QStringLiteral("no such call"));
    // The path comes decoded: "..%2Fmorva.ini" is "../morva.ini" here, and refused as a name.
    const QByteArray name = toServer(c.path.mid(1).join(QLatin1Char('/')));
    if (!script_files::plainNameAllowed(name))
        return c.reply->error(400, QStringLiteral("a script is named by a plain file name of the scripts' folder: "
                                                  "no \"/\", \"\\\", \":\" or \"..\""));
    // The file path is built only after the name has passed the check.
    const QString path = QDir(script_files::folder(m_engine.dataDir())).filePath(fromServer(name));
    if (c.method == "GET") {
        if (!permitted(c, WebAction::ReadSettings))
            return;
        // A missing file gives "exists": false and an empty text rather than an error.
        const auto text = script_files::read(path);
        return c.reply->json(200, QJsonObject{{"file", fromServer(name)},
                                              {"exists", bool(text)},
                                              {"text", fromServer(text.value_or(QByteArray()))}});
    }
    if (c.method != "POST")
        return c.reply->error(405, QStringLiteral("method not allowed"));
    // "check": true runs only the checker, and for that ReadSettings is enough; a missing or
    // non-boolean check counts as false.
    const bool checkOnly = c.json.value(QLatin1String("check")).toBool();
    if (!permitted(c, checkOnly ? WebAction::ReadSettings : WebAction::EditScripts))
        return;
    const QJsonValue text = c.json.value(QLatin1String("text"));
    const QJsonValue eventName = c.json.value(QLatin1String("event"));
    if (!text.isString() || !(eventName.isUndefined() || eventName.isNull() || eventName.isString()))
        return c.reply->error(400, QStringLiteral("text is needed; event, when given, is an event's name"));
    const ScriptEventInfo* event = nullptr;
    // An empty event name counts as no event; any other name must be a known event.
    if (eventName.isString() && !eventName.toString().isEmpty()) {
        event = ScriptCatalog::event(eventName.toString().toLatin1());
        if (!event)
            return c.reply->error(400, QStringLiteral("no such event: %1").arg(eventName.toString()));
    }
    const QByteArray script = toServer(text.toString());
    // The check runs against the chosen event, if any, and its findings are returned whether or
    // not the script is saved.
    const QList<ScriptFinding> findings = ScriptChecker::check(script, event);
    QJsonObject answer{{"file", fromServer(name)}, {"findings", findingsJson(findings)}, {"saved", false}};
    if (checkOnly)
        return c.reply->json(200, answer);
    // Errors block the save with a 422 that still carries the findings, unless "force": true is
    // sent.
    if (ScriptChecker::hasError(findings) && !c.json.value(QLatin1String("force")).toBool()) {
        answer.insert(QStringLiteral("error"),
                      QStringLiteral("the script has errors and was not saved (send force to save it anyway)"));
        return c.reply->json(422, answer);
    }
    // The scripts' folder is created when missing before the write.
    if (!QDir().mkpath(script_files::folder(m_engine.dataDir())) || !script_files::write(path, script))
        return c.reply->error(500, QStringLiteral("the script could not be written"));
    // The audit notes when a script was saved with errors on purpose.
    audit(c.who.origin(), "script " + name + " saved" +
                              (ScriptChecker::hasError(findings) ? QByteArray(" despite its errors") : QByteArray()));
    answer.insert(QStringLiteral("saved"), true);
    c.reply->json(200, answer);
}

} // namespace morva
