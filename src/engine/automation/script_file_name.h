#pragma once

#include <QByteArrayView>

namespace morva {

// What a script statement does with the file it names.
enum class ScriptFileUse {
    Timer,     // TIMER runs it as a script
    WriteFile, // WRITEFILE appends a line to it
};

// Whether a TIMER or WRITEFILE statement may use this file name. Every name stays in the data
// directory: not empty, no ":", no ".." step, not beginning with "\" or "/". A name that holds a
// substituted value (text that may come from players or IRC users) may in addition name only a
// file inside the "script" folder for a TIMER, and only a file outside it for a WRITEFILE, so that
// outside text can never choose to run a file that outside text wrote.
bool scriptFileNameAllowed(QByteArrayView name, ScriptFileUse use, bool holdsValue);

} // namespace morva
