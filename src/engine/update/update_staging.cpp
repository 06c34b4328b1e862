#include "update/update_staging.h"

#include "config/log_categories.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace morva {

namespace {

// Replaces `to` in one step (QFile::rename refuses an existing target).
bool renameOver(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    qCInfo(lcUpdate) << "cannot rename" << from << "to" << to;
    return false;
}

} // namespace

UpdateStaging::UpdateStaging(QString folder)
    : m_folder(std::move(folder))
{
}

UpdateStaging::~UpdateStaging()
{
    discard();
    for (const Staged& staged : std::as_const(m_kept))
        QFile::remove(staged.path);
}

void UpdateStaging::removeLeftovers()
{
    const QDir dir(m_folder);
    const QStringList names = dir.entryList({QString::fromLatin1(Prefix) + QLatin1Char('*')},
                                            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));
}

bool UpdateStaging::begin(const QString& fileName)
{
    discard();
    auto file = std::make_unique<QTemporaryFile>(
        QDir(m_folder).filePath(QString::fromLatin1(Prefix) + QStringLiteral("XXXXXX")));
    // This object removes it, so it outlives the QTemporaryFile until it is installed.
    file->setAutoRemove(false);
    if (!file->open()) {
        qCInfo(lcUpdate) << "cannot stage" << fileName << "in" << m_folder << file->errorString();
        return false;
    }
    // Asking for the name gives the file one in the folder at once (Qt may open it unnamed), so the
    // next check finds and removes it should this one never end.
    m_currentPath = file->fileName();
    m_current = std::move(file);
    m_currentName = fileName;
    m_currentBytes = 0;
    return true;
}

bool UpdateStaging::write(QByteArrayView piece)
{
    if (!m_current)
        return false;
    // Flushed piece by piece: a full disk is known at once, and what arrived is on the disk.
    if (m_current->write(piece.data(), piece.size()) != piece.size() || !m_current->flush()) {
        qCInfo(lcUpdate) << m_current->fileName() << m_current->errorString();
        return false;
    }
    m_currentBytes += piece.size();
    return true;
}

bool UpdateStaging::end()
{
    if (!m_current)
        return false;
    // A full disk shows itself at the flush at the latest; the sync keeps a power cut from leaving an
    // installed file whose bytes never reached the disk.
    bool ok = m_current->flush();
#ifdef Q_OS_UNIX
    ok = ok && ::fsync(m_current->handle()) == 0;
#endif
    m_current->close();
    ok = ok && m_current->error() == QFileDevice::NoError;
    if (!ok) {
        qCInfo(lcUpdate) << m_current->fileName() << m_current->errorString();
        discard();
        return false;
    }
    m_kept.append({m_currentName, m_currentPath});
    m_total += m_currentBytes;
    m_current.reset();
    return true;
}

void UpdateStaging::discard()
{
    if (!m_current)
        return;
    m_current.reset();
    QFile::remove(m_currentPath);
}

bool UpdateStaging::install(const QString& executableName, Installed& done)
{
    struct Step {
        QString target;
        QString previous; // where the file it replaces waits; empty when there was none
        bool placed = false;
    };
    QList<Step> steps;
    const auto takeBack = [&steps] {
        for (auto step = steps.crbegin(); step != steps.crend(); ++step) {
            if (!step->previous.isEmpty())
                renameOver(step->previous, step->target);
            else if (step->placed)
                QFile::remove(step->target);
        }
    };

    const QDir dir(m_folder);
    for (const Staged& staged : std::as_const(m_kept)) {
        Step step;
        step.target = dir.filePath(staged.fileName);
        const bool executable = staged.fileName == executableName;
        const QFileInfo present(step.target);
        if (present.exists() || present.isSymLink()) {
            if (present.isDir() && !present.isSymLink()) {
                qCInfo(lcUpdate) << step.target << "is a folder";
                takeBack();
                return false;
            }
            // The running executable cannot be overwritten everywhere, but it can be moved aside;
            // the next start shows the changes and deletes it.
            step.previous =
                executable ? step.target + QStringLiteral("_old") : staged.path + QStringLiteral("-previous");
            if (executable)
                QFile::remove(step.previous);
            if (!renameOver(step.target, step.previous)) {
                takeBack();
                return false;
            }
            QFile::setPermissions(staged.path, QFile::permissions(step.previous));
        }
        steps.append(step);
        if (!renameOver(staged.path, step.target)) {
            takeBack();
            return false;
        }
        steps.last().placed = true;
    }

    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& name = m_kept.at(i).fileName;
        done.names.append(name);
        if (name == executableName)
            done.executableReplaced = true;
        else if (!steps.at(i).previous.isEmpty())
            QFile::remove(steps.at(i).previous);
    }
    m_kept.clear();
    return true;
}

} // namespace morva
