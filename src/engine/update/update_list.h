#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace morva {

// One line of the update list: a version offered by the update server and one file of it.
struct UpdateListEntry {
    QByteArray version;  // with its leading "v", as written
    QByteArray url;      // the file's HTTP address
    QByteArray fileName; // where it goes in the program's folder
};

// The line when it has the list's form ("v*.*.*.*|http://*/*.*^") and names a plain file; a line
// ending in CR is read without it. Anything else, including a name that could leave the folder
// ("..", a drive, a backslash), gives nothing.
std::optional<UpdateListEntry> parseUpdateLine(QByteArrayView line);

// Every usable line of a downloaded list, in file order (newer versions are expected first).
QList<UpdateListEntry> parseUpdateList(QByteArrayView list);

// True when the list's version is not newer than ours: the two compare as text, without regard
// to letter case, so "v1.2.7.9" is newer than "v1.2.7.14" and "v1.2.7.10" is not.
bool isUpToDate(QByteArrayView ownVersion, QByteArrayView listVersion);

// True when the list's version is a lower release than ours, its dot-separated parts read as
// numbers ("v1.2.7.9" is lower than "v1.2.7.14"). A part counts by its leading digits (none: 0) and
// missing parts as 0, so "v1.2.7.14a" and "v1.2.7.14.0" are not lower. The text comparison above still
// decides what the list offers; this one keeps an older release from being installed over ours.
bool isOlderRelease(QByteArrayView ownVersion, QByteArrayView listVersion);

} // namespace morva
