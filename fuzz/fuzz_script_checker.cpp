// The script checker and the dry run: arbitrary text never crashes them, the checker's findings
// point at lines of the text, and the lines it reads are the lines the event runner runs.
// Input: one byte choosing the event (or none), then the script.
#include "automation/event_runner.h"
#include "automation/script_catalog.h"
#include "automation/script_checker.h"
#include "automation/script_dry_run.h"
#include "automation/script_source.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QList<ScriptEventInfo>& events = ScriptCatalog::events();
    const qsizetype pick = data[0] % (events.size() + 1);
    const ScriptEventInfo* event = pick < events.size() ? &events.at(pick) : nullptr;
    const QByteArray script = fuzz::bytes(data + 1, size - 1);

    const int lineCount = int(script.count('\n') + script.count('\r')) + 1;
    for (const ScriptFinding& f : ScriptChecker::check(script, event))
        if (f.line < 1 || f.line > lineCount || f.message.isEmpty())
            std::abort();

    QList<QByteArray> run;
    for (const ScriptSourceLine& l : ScriptSource::lines(script))
        if (!l.skipped)
            run.append(l.text);
    if (run != EventRunner::scriptLines(script))
        std::abort();

    QList<QByteArray> names;
    QList<QByteArray> values;
    ScriptCatalog::exampleTable(event ? *event : events.constLast(), {}, names, values);
    ScriptDryRun::report(ScriptDryRun::run(script, names, values));
    return 0;
}
