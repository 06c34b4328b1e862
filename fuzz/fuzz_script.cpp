// The script interpreter through the event runner: an arbitrary script file run for a server with
// arbitrary variable names and values. Input: names, values and the script, separated by NUL bytes;
// names and values are split at byte 1. The data directory is emptied after each input, so files
// a script writes do not pile up. Every line's substitution must stay within the interpreter's bound.
#include "automation/automation.h"
#include "automation/event_runner.h"
#include "automation/script_interpreter.h"
#include "core/virtual_time.h"
#include "root/engine.h"

#include "fuzz_support.h"

#include <QFile>

#include <cstdlib>

using namespace morva;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::app();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> p = fuzz::parts(fuzz::bytes(data, size), 3);
    QList<QByteArray> names = p.size() > 2 ? p[0].split('\x01') : QList<QByteArray>{"$DATA", "$PLAYER_NAME"};
    QList<QByteArray> values = p.size() > 2 ? p[1].split('\x01') : QList<QByteArray>{"[Bob] hi", "Bob"};
    while (values.size() < names.size())
        values.append(QByteArray());
    const QByteArray script = p.constLast();

    VirtualTime time;
    DeclinePrompter prompter;
    Engine engine(DataDir(fuzz::home()), time, time, prompter);
    Automation automation(engine);
    engine.setScriptRunner(&automation);
    const int server = engine.servers().create();
    engine.servers().at(server).rename("fuzz");
    engine.servers().create();

    QDir().mkpath(fuzz::home() + QStringLiteral("/script"));
    QFile f(fuzz::home() + QStringLiteral("/script/fuzz.txt"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(script);
        f.close();
        automation.runner().runEvent(names, values, "script\\fuzz.txt", server);
    }
    // Also line by line, straight to the interpreter, as the runner would after its trimming.
    automation.interpreter().resetCondition();
    for (const QByteArray& line : EventRunner::scriptLines(script)) {
        // No substitution may make a line longer than the bound, whatever the values name.
        const auto sub = ScriptInterpreter::substitute(line, names, values);
        if (sub.tooLong ? !sub.text.isEmpty() : sub.text.size() > ScriptInterpreter::MaxLineLength)
            std::abort();
        if (!sub.fromValue.isEmpty() && sub.fromValue.size() != sub.text.size())
            std::abort();
        if (!automation.interpreter().ParseScript(line, names, values, server))
            break;
    }
    fuzz::clearHome();
    return 0;
}
