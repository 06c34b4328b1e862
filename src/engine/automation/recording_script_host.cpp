/*
 * Turns each host call into a ScriptEffect appended to effects and stamped with currentLine. A
 * caller sets currentLine before each statement and reads back which line did what. Server
 * arguments are dropped, and file and send calls report success without touching anything.
 */
#include "automation/recording_script_host.h"

namespace morva {

void RecordingScriptHost::record(ScriptEffect::Kind kind, const QByteArray& text, const QByteArray& file)
{
    ScriptEffect e;
    e.kind = kind;
    // currentLine is read when the effect is recorded, so it must be set before the statement
    // runs.
    e.line = currentLine;
    e.text = text;
    e.file = file;
    effects.append(e);
}

void RecordingScriptHost::ircMessage(const QByteArray& text)
{
    record(ScriptEffect::Kind::Irc, text);
}

void RecordingScriptHost::adminAlert(int, const QByteArray& text)
{
    record(ScriptEffect::Kind::Alert, text);
}

void RecordingScriptHost::addTimer(int, const QByteArray& name, const QByteArray& scriptFile, int loop, int intervalMs)
{
    // The timer's own fields are filled in on the entry just appended; text stays empty and file
    // holds the script file.
    record(ScriptEffect::Kind::Timer, {}, scriptFile);
    effects.last().name = name;
    effects.last().loop = loop;
    effects.last().intervalMs = intervalMs;
}

void RecordingScriptHost::lineSkipped(int, const QByteArray& scriptLine)
{
    record(ScriptEffect::Kind::Skipped, scriptLine);
}

void RecordingScriptHost::ircToggle()
{
    record(ScriptEffect::Kind::IrcToggle, {});
}

void RecordingScriptHost::hideNextLine()
{
    record(ScriptEffect::Kind::Hide, {});
}

void RecordingScriptHost::hideNextLog()
{
    record(ScriptEffect::Kind::HideLog, {});
}

void RecordingScriptHost::clearConsole(int)
{
    record(ScriptEffect::Kind::Clear, {});
}

void RecordingScriptHost::write(int, const QByteArray& text)
{
    record(ScriptEffect::Kind::Console, text);
}

bool RecordingScriptHost::appendToFile(const QByteArray& name, const QByteArray& line)
{
    // The file name goes into file and the line into text; nothing reaches the disk.
    record(ScriptEffect::Kind::File, line, name);
    return true;
}

bool RecordingScriptHost::sendCommand(int, const QByteArray& line)
{
    record(ScriptEffect::Kind::Send, line);
    return true;
}

} // namespace morva
