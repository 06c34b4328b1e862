#pragma once

#include <QString>

namespace morva {

// "morva --copy-history FROM TO": a whole history into an empty one, each a history.db path or a
// postgresql:// URI; one progress line now and then on standard error. 0 when everything was copied.
int runCopyHistory(int argc, char** argv, const QString& from, const QString& to);

} // namespace morva
