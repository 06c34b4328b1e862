#include "config/file_modes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace morva;

namespace {

mode_t modeOfNewFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return 0;
    f.close();
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

// MORVA's own files are owner-only; a program started for the user (the game client of a join link)
// gets the user's own umask back, and MORVA's returns after it.
class TestFileModes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownFilesAreOwnerOnlyUserProgramsKeepTheUsersModes()
    {
        QTemporaryDir dir;
        const mode_t before = ::umask(022);
        QCOMPARE(modeOfNewFile(dir.filePath("plain")), mode_t(0644));
        makeNewFilesOwnerOnly();
        QCOMPARE(modeOfNewFile(dir.filePath("own")), mode_t(0600));
        {
            const UserFileModes user;
            QCOMPARE(modeOfNewFile(dir.filePath("users")), mode_t(0644));
        }
        QCOMPARE(modeOfNewFile(dir.filePath("own-again")), mode_t(0600));
        // Asked twice, the user's umask is still the one from before the first time.
        makeNewFilesOwnerOnly();
        {
            const UserFileModes user;
            QCOMPARE(modeOfNewFile(dir.filePath("users-again")), mode_t(0644));
        }
        ::umask(before);
    }
};

QTEST_GUILESS_MAIN(TestFileModes)
#include "tst_file_modes.moc"
