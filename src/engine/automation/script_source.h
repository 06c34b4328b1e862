#pragma once

#include <QByteArray>
#include <QList>

namespace morva {

// One line of a script file as the event runner sees it, with its number in the file.
struct ScriptSourceLine {
    int number = 0;       // 1-based, counting every line of the file
    QByteArray text;      // leading and trailing spaces removed (never the last character)
    bool skipped = false; // the runner drops it: read as a wildcard pattern it matches "*$*"
};

// Cuts a script file into its lines by the event runner's rules, but keeps their numbers and the
// lines it drops, so the checker and the dry run can point at the line a user sees.
class ScriptSource final {
public:
    static QList<ScriptSourceLine> lines(const QByteArray& content);
    // Spaces and control characters removed at both ends, as statements trim their tokens.
    static QByteArray trimControl(const QByteArray& t);
};

} // namespace morva
