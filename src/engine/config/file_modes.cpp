/*
 * Switches the process-wide umask: makeNewFilesOwnerOnly sets 077 and remembers the user's mask,
 * and UserFileModes puts that mask back for its lifetime.
 */
#include "config/file_modes.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace morva {

namespace {

bool ownerOnly = false;
unsigned userMask = 0;

} // namespace

void makeNewFilesOwnerOnly()
{
#ifdef Q_OS_UNIX
    const mode_t previous = ::umask(077);
    // Only the first call records the mask; a later one would read back 077.
    if (!ownerOnly)
        userMask = previous;
    ownerOnly = true;
#endif
}

UserFileModes::UserFileModes()
{
#ifdef Q_OS_UNIX
    if (ownerOnly) {
        m_saved = ::umask(mode_t(userMask));
        m_changed = true;
    }
#endif
}

UserFileModes::~UserFileModes()
{
#ifdef Q_OS_UNIX
    if (m_changed)
        ::umask(mode_t(m_saved));
#endif
}

} // namespace morva
