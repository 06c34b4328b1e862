/*
 * Runs a script through the real interpreter with a recording host, so its statements become a
 * list of effects instead of actions, then turns those effects into text for people. run feeds
 * each line that ScriptSource keeps to ParseScript and stops at the first line that returns false.
 * describe gives one effect one line, and report joins those lines and adds the closing notes.
 */
#include "automation/script_dry_run.h"

#include "automation/script_interpreter.h"
#include "automation/script_source.h"

namespace morva {

ScriptDryRunResult ScriptDryRun::run(const QByteArray& script, const QList<QByteArray>& names,
                                     const QList<QByteArray>& values, int server)
{
    RecordingScriptHost host;
    ScriptInterpreter interpreter(host);
    // The run starts with no open condition, whatever earlier script ran.
    interpreter.resetCondition();
    ScriptDryRunResult result;
    for (const ScriptSourceLine& l : ScriptSource::lines(script)) {
        if (l.skipped)
            continue;
        // Set before parsing, so whatever the host records for this line is recorded with its
        // number.
        host.currentLine = l.number;
        if (!interpreter.ParseScript(l.text, names, values, server)) {
            // A false from ParseScript ends the run, as a live run ends; lines after this are
            // never tried.
            result.endedAt = l.number;
            break;
        }
    }
    result.effects = host.effects;
    return result;
}

QByteArray ScriptDryRun::describe(const ScriptEffect& e)
{
    using Kind = ScriptEffect::Kind;
    switch (e.kind) {
    case Kind::Send:
        return "server   " + e.text;
    case Kind::Console:
        return "console  " + e.text;
    case Kind::Irc:
        return "IRC      " + e.text;
    case Kind::File:
        return "file     " + e.file + ": " + e.text;
    case Kind::Timer:
        // The interval is cut to whole seconds, so 1500 ms reads "1 s"; the loop is read as a
        // byte, so 256 reads "without end".
        return "timer    " + e.name + ": " + e.file + " every " + QByteArray::number(e.intervalMs / 1000) + " s, " +
               (quint8(e.loop) == 0 ? QByteArray("without end") : QByteArray::number(quint8(e.loop)) + " times");
    case Kind::Alert:
        return "alert    " + e.text;
    case Kind::Hide:
        return "hide     the next server line is not shown";
    case Kind::HideLog:
        return "hide log the next server line is not logged";
    case Kind::Clear:
        return "clear    the console is emptied";
    case Kind::IrcToggle:
        return "kill     the IRC bot connects or disconnects";
    case Kind::Skipped:
        return "skipped  too long with its values: the line is not run";
    }
    // Reached only by a kind value outside the listed ones.
    return {};
}

QByteArray ScriptDryRun::report(const ScriptDryRunResult& result)
{
    QByteArray out;
    for (const ScriptEffect& e : result.effects)
        out += "line " + QByteArray::number(e.line) + ": " + describe(e) + '\n';
    // Printed even when the run ended early, followed by that closing line.
    if (result.effects.isEmpty())
        out += "nothing would be done\n";
    if (result.endedAt)
        out += "line " + QByteArray::number(result.endedAt) + ": the run ends here (an error ends a script)\n";
    return out;
}

} // namespace morva
