#pragma once

namespace morva {

// Every file and folder the process makes from now on is owner-only (Unix umask 077); the user's own
// umask is kept for the programs started on the user's behalf (the game client of a "join" link).
void makeNewFilesOwnerOnly();

// The user's own umask while it lives: around starting a program that is the user's, not MORVA's.
class UserFileModes final {
public:
    UserFileModes();
    ~UserFileModes();
    UserFileModes(const UserFileModes&) = delete;
    UserFileModes& operator=(const UserFileModes&) = delete;

private:
    unsigned m_saved = 0;
    bool m_changed = false;
};

} // namespace morva
