#pragma once

#include "automation/recording_script_host.h"

#include <QByteArray>
#include <QList>

namespace morva {

// What a run would have done, and where it would have ended early.
struct ScriptDryRunResult {
    QList<ScriptEffect> effects;
    int endedAt = 0; // the line at which the run ends on an error; 0 when it ran to its end
};

// Runs a script once through the real interpreter with a recording host: nothing is sent, shown,
// written or started. The lines are cut as the event runner cuts them; the condition state is the
// run's own (a live run may still see the last comparison of the script before it after "else").
class ScriptDryRun final {
public:
    static ScriptDryRunResult run(const QByteArray& script, const QList<QByteArray>& names,
                                  const QList<QByteArray>& values, int server = 0);

    // One effect as a line for people: "send      /say hi".
    static QByteArray describe(const ScriptEffect& effect);
    // The whole result, one line per effect (and a closing line when the run ended early).
    static QByteArray report(const ScriptDryRunResult& result);
};

} // namespace morva
