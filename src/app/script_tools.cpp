/*
 * Runs the command-line tools for script authors: the scripting reference, a static check of a
 * script file, and a dry run of a script for one event. runScriptTool prints the reference at once
 * for --help-scripts. Otherwise it turns the --set values into script variables, reads the file
 * and passes both to check or tryRun. Findings and dry-run reports go to standard output as UTF-8,
 * converted from the server code page, while usage and input problems go to standard error with
 * status 2.
 */
#include "script_tools.h"

#include "program_options.h"

#include "automation/script_catalog.h"
#include "automation/script_checker.h"
#include "automation/script_dry_run.h"
#include "automation/scripting_reference.h"
#include "core/text_codec.h"

#include <QFile>

#include <cstdio>
#include <optional>

namespace morva {

namespace {

// Returned for every usage or input problem, apart from the 1 that check returns for a script with
// an error.
constexpr int UsageError = 2;

void out(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Script texts are code-page bytes; standard output speaks UTF-8, as the headless runner's does.
QByteArray utf8(const QByteArray& scriptText)
{
    return fromServer(scriptText).toUtf8();
}

// Always returns the usage status, so callers can write "return fail(...)".
int fail(const QByteArray& message)
{
    std::fprintf(stderr, "morva: %s\n", message.constData());
    return UsageError;
}

struct Request {
    QByteArray file;
    QByteArray event;
    QList<ScriptVariable> values;
};

// The --set values; a message in `error` when one is not VAR=VALUE.
std::optional<Request> request(const ProgramOptions& options, QByteArray& error)
{
    // Example: "--set MESSAGE=hi" becomes the variable "$MESSAGE" with the value "hi" in the
    // server code page. eq <= 0 rejects both a missing '=' and an empty name such as "=x".
    Request r{options.scriptFile, options.event, {}};
    for (const QByteArray& v : options.sets) {
        const qsizetype eq = v.indexOf('=');
        if (eq <= 0) {
            error = "--set needs VAR=VALUE, not \"" + v + "\"";
            return std::nullopt;
        }
        // "$" is awkward in a shell: "MESSAGE=hi" means "$MESSAGE=hi".
        const QByteArray name = v.startsWith('$') ? v.left(eq) : '$' + v.left(eq);
        // The value is read in the local encoding and converted to the server code page, which the
        // script texts use too.
        r.values.append({name, toServer(QString::fromLocal8Bit(v.mid(eq + 1)))});
    }
    return r;
}

// nullopt only when the file cannot be opened; an empty file is read as an empty script.
std::optional<QByteArray> readFile(const QByteArray& name)
{
    QFile f(QString::fromLocal8Bit(name));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

const ScriptEventInfo* eventOrNull(const QByteArray& name, QByteArray& error)
{
    const ScriptEventInfo* e = ScriptCatalog::event(name);
    if (!e)
        error = "unknown event \"" + name + "\"; the events are: " + ScriptCatalog::eventNames().join(", ");
    return e;
}

int check(const Request& r, const QByteArray& script)
{
    const ScriptEventInfo* event = nullptr;
    QByteArray error;
    // The event is optional for a check. Without one, the script is checked with a null event; an
    // unknown name fails before any checking.
    if (!r.event.isEmpty() && !(event = eventOrNull(r.event, error)))
        return fail(error);
    const QList<ScriptFinding> findings = ScriptChecker::check(script, event);
    for (const ScriptFinding& f : findings)
        out(r.file + ':' + QByteArray::number(f.line) + ": " + ScriptChecker::severityName(f.severity) + ": " +
            utf8(f.message) + '\n');
    if (findings.isEmpty())
        out(r.file + ": no findings\n");
    // Findings that are not errors still give status 0.
    return ScriptChecker::hasError(findings) ? 1 : 0;
}

int tryRun(const Request& r, const QByteArray& script)
{
    if (r.event.isEmpty())
        return fail("--try-script needs --event NAME");
    QByteArray error;
    const ScriptEventInfo* event = eventOrNull(r.event, error);
    if (!event)
        return fail(error);
    QList<QByteArray> names;
    QList<QByteArray> values;
    QByteArray bad;
    // exampleTable fills the event's variable names and values, taking the --set values into
    // account. When it returns false, bad names a variable the event does not have.
    if (!ScriptCatalog::exampleTable(*event, r.values, names, values, &bad))
        return fail(event->name + " has no variable " + bad);
    out("Dry run of " + r.file + " for " + event->name + " (nothing is sent):\n");
    out(utf8(ScriptDryRun::report(ScriptDryRun::run(script, names, values))));
    return 0;
}

} // namespace

int runScriptTool(const ProgramOptions& options)
{
    using Mode = ProgramOptions::Mode;
    if (options.mode == Mode::HelpScripts) {
        out(ScriptingReference::markdown());
        return 0;
    }
    QByteArray error;
    const std::optional<Request> r = request(options, error);
    if (!r)
        return fail(error);
    const std::optional<QByteArray> script = readFile(r->file);
    if (!script)
        return fail("cannot read \"" + r->file + "\"");
    // main sends only the three script modes here, so any mode other than CheckScript is
    // TryScript.
    return options.mode == Mode::CheckScript ? check(*r, *script) : tryRun(*r, *script);
}

} // namespace morva
