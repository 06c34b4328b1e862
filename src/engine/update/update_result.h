#pragma once

#include <QByteArray>
#include <QStringList>

namespace morva {

// What one update check found and did; handed to the window with UpdateCheck::finished.
struct UpdateResult {
    bool upToDate = false;      // a line carried our version or an older one
    bool accepted = false;      // the user agreed to download
    bool restartNeeded = false; // the running executable was replaced
    bool failed = false;        // the list, a file, its signature or a file step failed
    bool stopped = false;       // asked to stop before the files were in place (none was installed)
    QStringList installed;      // file names put in the program's folder, in order
    QString refused;            // a file not signed for the name and version the list gave it
    QString duplicate;          // a name the list gives twice (nothing was downloaded)
    QString tooLarge;           // the file that would pass the size bound of one file or one update
    QByteArray olderVersion;    // a line offering a lower release than ours, where reading ended
};

} // namespace morva
