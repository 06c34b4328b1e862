/*
 * Runs command box entries line by line. Each line may first ask a $CONFIRM question and may act
 * as $JOINSOLDAT or CLEAR. Its macros are then expanded in a fixed order: $TEAMSELECT, then $INPUT
 * with a :$LOAD picker, then plain $INPUT, then $TOGGLE, each asking the prompter and writing the
 * answer into the line. A line that then starts with "/" or is "SHUTDOWN" is sent to the current
 * server. A refusal or cancel in any dialog stops the line and the rest of the entry. The one
 * m_dialog is reused by every dialog, so each step sets its fields before ask().
 */
#include "admin/command_box_performer.h"

#include "core/engine_core.h"
#include "core/send_origin.h"
#include "core/server_console.h"
#include "core/wildcard.h"

#include <QFile>

namespace morva {

namespace {

// This is the button text that performers pass for a button slot that is not shown.
const QByteArray Hidden(ParamDialog::Hidden);

// A macro as written in a line: its whole text (from the macro word to the first "')") and the title
// and label cut from its argument, with every "'" removed and spaces trimmed.
struct Macro {
    qsizetype start = -1;
    QByteArray text;
    QByteArray title;
    QByteArray label;
};

QByteArray cleaned(QByteArray text)
{
    return text.replace('\'', QByteArray()).trimmed();
}

Macro cutMacro(const QByteArray& line, const QByteArray& word)
{
    Macro m;
    m.start = line.indexOf(word);
    // The first "')" after the macro word, so a line may hold several macros of different kinds.
    const qsizetype close = m.start < 0 ? -1 : line.indexOf("')", m.start);
    // Without it the macro text is empty: the dialog still shows, with empty texts.
    if (close < 0)
        return m;
    // For "/kick $INPUT('Kick','Name') x", text is "$INPUT('Kick','Name')". The title is cut
    // between "(" and ",", which gives "'Kick'" and cleans to Kick. The label is cut from after
    // "," to before the final "')", which gives "'Name" and cleans to Name.
    m.text = line.mid(m.start, close + 2 - m.start);
    const qsizetype open = m.text.indexOf('(');
    const qsizetype comma = m.text.indexOf(',');
    const qsizetype end = m.text.size() - 2;
    if (comma >= 0) {
        if (open >= 0 && open < comma)
            m.title = cleaned(m.text.mid(open + 1, comma - open - 1));
        m.label = cleaned(m.text.mid(comma + 1, end - comma - 1));
    } else if (open >= 0) {
        m.label = cleaned(m.text.mid(open + 1, end - open - 1));
    }
    return m;
}

// Replaces the first occurrence; false when there is nothing to replace (a macro cut to nothing), which
// would otherwise ask the same question for ever.
bool replaceFirst(QByteArray& line, const QByteArray& what, const QByteArray& with)
{
    // An empty `what` is refused before indexOf, because finding an empty array would always
    // succeed.
    const qsizetype at = what.isEmpty() ? -1 : line.indexOf(what);
    if (at < 0)
        return false;
    line.replace(at, what.size(), with);
    return true;
}

// A picker list ends at its first empty name.
QList<QByteArray> upToEmpty(const QList<QByteArray>& names)
{
    QList<QByteArray> out;
    for (const QByteArray& n : names) {
        if (n.isEmpty())
            break;
        out.append(n);
    }
    return out;
}

quint8 currentGameType(EngineCore& engine)
{
    ServerTable& servers = engine.servers();
    // With no valid current server this gives 0, which selects the plain map filter and shows no
    // team dialog.
    return servers.valid(servers.current()) ? servers.currentServer().image().GameType : 0;
}

} // namespace

CommandBoxPerformer::CommandBoxPerformer(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
}

bool CommandBoxPerformer::perform(int entry)
{
    const QList<TCommandBox>& box = m_engine.config().CommandBox;
    if (entry < 0 || entry >= box.size())
        return false;
    // A copy: the entry must not change under the dialogs.
    const QList<QByteArray> commands = box.at(entry).Commands;
    return perform(commands);
}

bool CommandBoxPerformer::perform(const QList<QByteArray>& commands)
{
    for (const QByteArray& line : commands)
        if (!performLine(line))
            return false;
    return true;
}

bool CommandBoxPerformer::performLine(QByteArray line)
{
    // The answer is cleared for each line, so a value typed for an earlier line is not offered
    // again.
    m_dialog.value.clear();
    if (BenneVan("$CONFIRM*(*)", line)) {
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.indexOf("')");
        // The cut runs up to and including the quote before ")", and cleaned removes all quotes.
        // For example, "$CONFIRM('Restart?')" asks "Restart?". A No stops this line and every
        // later line of the entry.
        const QByteArray question = close > open ? cleaned(line.mid(open + 1, close - open)) : QByteArray();
        if (!m_engine.prompter().confirm(question))
            return false;
    }
    ServerTable& servers = m_engine.servers();
    // The line itself is never sent, because it does not start with "/"; it only asks for the
    // current server's join link.
    if (line == "$JOINSOLDAT" && servers.valid(servers.current())) {
        const Server& s = servers.currentServer();
        Q_EMIT joinRequested(joinUrl(s.connection().host(), s.connection().port()));
    }
    if (line == "CLEAR" && servers.valid(servers.current()))
        servers.currentServer().console().clear();
    if (!selectTeams(line) || !inputWithNames(line) || !simpleInput(line) || !toggles(line))
        return false;
    if (line.startsWith('/') || line == "SHUTDOWN") {
        // The origin is held for the duration of the send, so the command is recorded as coming
        // from the command box.
        const SendOrigin origin("command box");
        return m_engine.sendToServer(servers.current(), line);
    }
    return true;
}

ParamResult CommandBoxPerformer::ask()
{
    const ParamAnswer answer = m_engine.prompter().parameterDialog(m_dialog);
    // The typed or picked text is stored back in m_dialog.value, which the macro steps then write
    // into the line.
    m_dialog.value = answer.value;
    return answer.result;
}

bool CommandBoxPerformer::selectTeams(QByteArray& line)
{
    while (line.contains("$TEAMSELECT")) {
        m_dialog.pickerEnabled = false;
        m_dialog.caption = "Team selection";
        m_dialog.label = "Select Team:";
        const quint8 type = currentGameType(m_engine);
        ParamResult result = ParamResult::None;
        // The team dialog appears only for game types 2, 3, 5 and 6: type 2 shows four team
        // buttons and the others show two. For any other type the result stays None, and the macro
        // is replaced by nothing.
        if (type == 2 || type == 3 || type == 5 || type == 6) {
            if (type == 2)
                m_dialog.buttons = {"Alpha", "Bravo", "Charlie", "Delta"};
            else
                m_dialog.buttons = {"Alpha", "Bravo", Hidden, Hidden};
            m_dialog.editShown = false;
            result = ask();
        }
        QByteArray team;
        // The buttons map to team numbers by result: Yes gives 1, Ok 2, Cancel 3 and No 4. No
        // answer stops the line, so this step always returns true.
        switch (result) {
        case ParamResult::Yes:
            team = "1";
            break;
        case ParamResult::Ok:
            team = "2";
            break;
        case ParamResult::Cancel:
            team = "3";
            break;
        case ParamResult::No:
            team = "4";
            break;
        case ParamResult::None:
            break;
        }
        replaceFirst(line, "$TEAMSELECT", team);
    }
    return true;
}

bool CommandBoxPerformer::inputWithNames(QByteArray& line)
{
    while (BenneVan("*$INPUT(*):$LOAD*", line)) {
        const Macro m = cutMacro(line, "$INPUT");
        m_dialog.pickerEnabled = true;
        m_dialog.label = m.label;
        m_dialog.caption = m.title;
        m_dialog.buttons = {Hidden, "Ok", "Cancel", Hidden};
        m_dialog.editShown = true;
        const qsizetype after = m.start + m.text.size();
        // Without a closing "')" the macro text is empty, so no picker is loaded. The dialog still
        // shows, and the failed replace then stops the line.
        const QByteArray rest = m.text.isEmpty() ? QByteArray() : line.mid(after);
        if (rest.startsWith(":$LOADBOTS")) {
            // Ten characters is the length of ":$LOADBOTS", ":$LOADBANS" and ":$LOADMAPS", so the
            // loader word is removed and cannot match again.
            line.remove(after, 10);
            loadBots(BotSource::BotNames);
        } else if (rest.startsWith(":$LOADBANS")) {
            line.remove(after, 10);
            loadBots(BotSource::BannedNames);
        } else if (rest.startsWith(":$LOADMAPS")) {
            line.remove(after, 10);
            if (const auto filter = mapFilterFor(currentGameType(m_engine)))
                loadMaps(*filter);
        }
        // Only Ok goes on, and the whole macro text is replaced by the answer.
        if (ask() != ParamResult::Ok || !replaceFirst(line, m.text, m_dialog.value))
            return false;
    }
    return true;
}

bool CommandBoxPerformer::simpleInput(QByteArray& line)
{
    while (BenneVan("*$INPUT(*)*", line)) {
        const Macro m = cutMacro(line, "$INPUT");
        // A cancelled input gives no value and stops the line.
        const auto answer = m_engine.prompter().input(m.title, m.label, {});
        if (!answer || !replaceFirst(line, m.text, *answer))
            return false;
    }
    return true;
}

bool CommandBoxPerformer::toggles(QByteArray& line)
{
    while (BenneVan("*$TOGGLE(*)*", line)) {
        const Macro m = cutMacro(line, "$TOGGLE");
        m_dialog.pickerEnabled = false;
        m_dialog.caption = m.title;
        m_dialog.label = m.label;
        m_dialog.buttons = {"On", "Off", Hidden, "Cancel"};
        m_dialog.editShown = false;
        const ParamResult result = ask();
        // On answers Yes and writes "1"; Off answers Ok and writes "0"; any other result, Cancel
        // included, stops the line.
        if (result != ParamResult::Yes && result != ParamResult::Ok)
            return false;
        if (!replaceFirst(line, m.text, result == ParamResult::Yes ? "1" : "0"))
            return false;
    }
    return true;
}

// Asks for one free-text value with no picker, starting empty; only Ok returns the text.
std::optional<QByteArray> CommandBoxPerformer::askParameter(const QByteArray& prompt)
{
    m_dialog.pickerEnabled = false;
    m_dialog.label = prompt;
    m_dialog.value.clear();
    m_dialog.buttons = {Hidden, "Ok", "Cancel", Hidden};
    m_dialog.editShown = true;
    if (ask() != ParamResult::Ok)
        return std::nullopt;
    return m_dialog.value;
}

void CommandBoxPerformer::loadBots(BotSource source)
{
    m_dialog.pickerNames.clear();
    if (source == BotSource::BotNames) {
        m_dialog.pickerCaption = "Default Bot Names";
        m_dialog.pickerNames = upToEmpty(m_engine.config().BotNames);
        return;
    }
    m_dialog.pickerCaption = "Banned Names";
    QFile file(m_engine.dataDir().filePath(QStringLiteral("bannames.txt")));
    // When the file cannot be opened, the names stay cleared above and the picker stays enabled
    // but empty.
    if (!file.open(QIODevice::ReadOnly))
        return; // no file: the picker stays enabled and empty
    QByteArray all = file.readAll();
    // One trailing newline is dropped so the split gives no empty last name. For example,
    // "bob\r\nann\r\n" becomes the names bob and ann once each CR is chopped. A file holding only
    // a newline disables the picker.
    if (all.endsWith('\n'))
        all.chop(1);
    if (all.isEmpty()) {
        m_dialog.pickerEnabled = false;
        return;
    }
    for (QByteArray name : all.split('\n')) {
        if (name.endsWith('\r'))
            name.chop(1);
        m_dialog.pickerNames.append(name);
    }
}

void CommandBoxPerformer::loadMaps(MapFilter filter)
{
    m_dialog.pickerCaption = "Default Maps";
    m_dialog.pickerNames = filterMaps(m_engine.config().MapNames, filter);
}

std::optional<CommandBoxPerformer::MapFilter> CommandBoxPerformer::mapFilterFor(quint8 gameType)
{
    // Types 0, 1, 2 and 4 take maps of no special kind; 3, 5 and 6 take the ctf_, inf_ and htf_
    // maps; any other type gets no filter.
    switch (gameType) {
    case 0:
    case 1:
    case 2:
    case 4:
        return NoSpecialMaps;
    case 3:
        return CaptureTheFlag;
    case 5:
        return Infiltration;
    case 6:
        return HoldTheFlag;
    default:
        return std::nullopt;
    }
}

QList<QByteArray> CommandBoxPerformer::filterMaps(const QList<QByteArray>& maps, MapFilter filter)
{
    QList<QByteArray> out;
    for (const QByteArray& map : upToEmpty(maps)) {
        bool take = false;
        switch (filter) {
        case NoSpecialMaps:
            // The prefixes are matched anywhere in the name, not only at its start.
            take = !map.contains("ctf_") && !map.contains("inf_") && !map.contains("htf_");
            break;
        case CaptureTheFlag:
            take = map.contains("ctf_");
            break;
        case Infiltration:
            take = map.contains("inf_");
            break;
        case HoldTheFlag:
            take = map.contains("htf_");
            break;
        }
        if (take)
            out.append(map);
    }
    return out;
}

QByteArray CommandBoxPerformer::joinUrl(const QByteArray& host, quint16 port)
{
    return "soldat://" + host + ':' + QByteArray::number(port);
}

} // namespace morva
