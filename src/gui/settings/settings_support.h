#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace morva {

class DataDir;
class Prompter;

// Small pieces the settings pages share: file names relative to the data directory, script files
// as CR LF text and the file dialogs (replaceable, so tests never block).
namespace settings {

// A chosen file inside the data directory is stored without it ("script\OnData.txt"); any other
// path is stored in full.
QByteArray relativeName(const DataDir& dir, const QString& chosenPath);
// The file a stored name stands for.
QString absolutePath(const DataDir& dir, const QByteArray& stored);

// A script file's text for the editor (line ends become '\n'; automation/script_files); nothing when the file does not
// exist.
std::optional<QString> readScript(const QString& path);
// The editor's text written as CR LF lines, replacing the file; false when it cannot be written.
bool writeScript(const QString& path, const QString& text);

// The open and save dialogs of the pages: (parent, start folder) -> chosen path, empty when cancelled.
struct FileChooser {
    std::function<QString(QWidget*, const QString&)> open;
    std::function<QString(QWidget*, const QString&)> save;
    static FileChooser dialogs();
};

} // namespace settings
} // namespace morva
