#pragma once

#include <QByteArray>
#include <QList>

namespace morva {

// One script of the reference's cookbook.
struct CookbookScript {
    QByteArray title;  // the heading above it
    QByteArray event;  // the event it is written for
    QByteArray script; // its lines, as a file would hold them
};

// The scripting reference (docs/SCRIPTING.md, bundled with the program).
class ScriptingReference final {
public:
    static QByteArray markdown();
    // The scripts of the cookbook, in order: the blocks fenced as "```morva EVENT".
    static QList<CookbookScript> cookbook(const QByteArray& markdown);
};

} // namespace morva
