#pragma once

#include <QByteArray>

namespace morva {

// A password as it stood in a settings file and what it decoded to. While the password in use still
// equals `loaded`, a save writes `stored` back as it was, so a value this installation cannot decrypt
// (key file missing, another machine) survives until the user enters a new one.
struct StoredSecret {
    QByteArray stored;
    QByteArray loaded;
    bool unreadable = false;

    friend bool operator==(const StoredSecret&, const StoredSecret&) = default;
};

} // namespace morva
