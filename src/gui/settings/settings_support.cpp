/*
 * Holds the helpers the settings pages share: turning a chosen path into a name stored relative to
 * the data directory and back, reading and writing script files through script_files with the text
 * codec, and building a FileChooser whose open and save functions each run a modal QFileDialog.
 */
#include "gui/settings/settings_support.h"

#include "automation/script_files.h"
#include "config/data_dir.h"
#include "core/prompter.h"
#include "gui/text_codec.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <climits>

namespace morva::settings {

QByteArray relativeName(const DataDir& dir, const QString& chosenPath)
{
    // An empty root matches nothing, so every path is then stored whole. With root /data, choosing
    // /data/script/On.txt gives "script\On.txt", while /database/x is stored in full because the
    // match needs the separator after the root.
    const QString root = dir.root().isEmpty() ? QString() : QDir::cleanPath(QDir(dir.root()).absolutePath());
    const QString path = QDir::cleanPath(chosenPath);
    if (!root.isEmpty() && path.startsWith(root + QLatin1Char('/'))) {
        // Stored names keep the backslash of files written by earlier releases; both resolve.
        QString rest = path.mid(root.size() + 1);
        rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return toServer(rest);
    }
    return toServer(chosenPath);
}

QString absolutePath(const DataDir& dir, const QByteArray& stored)
{
    return dir.filePath(fromServer(stored));
}

std::optional<QString> readScript(const QString& path)
{
    const auto bytes = script_files::read(path);
    if (!bytes)
        return std::nullopt;
    return fromServer(*bytes);
}

bool writeScript(const QString& path, const QString& text)
{
    return script_files::write(path, toServer(text));
}

FileChooser FileChooser::dialogs()
{
    auto run = [](QWidget* parent, const QString& folder, QFileDialog::AcceptMode mode) {
        QFileDialog dialog(parent, QString(), folder, QObject::tr("Text files (*.txt);;All files (*)"));
        dialog.setAcceptMode(mode);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        // "New Script" asks about overwriting itself.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // Cancelling, or accepting with nothing selected, yields an empty string, which callers
        // take as "nothing chosen".
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    FileChooser c;
    c.open = [run](QWidget* p, const QString& f) { return run(p, f, QFileDialog::AcceptOpen); };
    c.save = [run](QWidget* p, const QString& f) { return run(p, f, QFileDialog::AcceptSave); };
    return c;
}

} // namespace morva::settings
