#pragma once

#include <QString>

namespace morva {

// "morva --copy-history FROM TO [--home DIR]": a whole history into an empty one, each a history.db
// path or a postgresql:// URI; records copied into a database name the InstanceName of the data
// directory's morva.ini (--home, else the host name). One progress line now and then on standard
// error. 0 when everything was copied.
int runCopyHistory(int argc, char** argv, const QString& from, const QString& to, const QString& home);

} // namespace morva
