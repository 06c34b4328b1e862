#pragma once

#include "config/data_dir.h"
#include "config/ini_file.h"

#include <QByteArray>
#include <QList>

namespace morva {

// `morva --check-config`: reads morva.ini, the favourites, the name lists and the scripts of the
// events and timers that are switched on, as a start would, without connecting, locking or writing
// anything, so it can run beside a running service. What it found and the problems (files that
// cannot be read, passwords that cannot be decrypted, sections and keys the program does not know,
// the script checker's errors in those scripts, web settings that cannot be served) are plain text lines.
class ConfigCheck final {
public:
    explicit ConfigCheck(DataDir dir);

    // Runs the check; true when there is no problem.
    bool run();
    const QList<QByteArray>& found() const { return m_found; }
    const QList<QByteArray>& problems() const { return m_problems; }
    // found(), then the problems, then a closing line; what the command prints.
    QByteArray report() const;

private:
    void checkAdmin();
    void checkHistoryStore();
    void checkIrc();
    void checkWeb();
    void checkTabs();
    void checkUnknown();
    void checkFavourites();
    void checkNameLists();
    void checkScript(const QByteArray& file, const QByteArray& user, const QByteArray& event);
    void checkPassword(const QByteArray& where, const QByteArray& stored, bool uuLegacy);
    bool readable(const QString& path, const QByteArray& what);

    DataDir m_dir;
    IniFile m_ini;
    QList<QByteArray> m_found;
    QList<QByteArray> m_problems;
    bool m_perServerEvents = false;
};

} // namespace morva
