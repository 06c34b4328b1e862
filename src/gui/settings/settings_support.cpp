#include "gui/settings/settings_support.h"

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
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    return fromServer(bytes);
}

bool writeScript(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // One CR LF after every line, the last included, as text files of earlier releases end.
    QByteArray out;
    if (!text.isEmpty()) {
        QStringList lines = text.split(QLatin1Char('\n'));
        if (text.endsWith(QLatin1Char('\n')))
            lines.removeLast();
        for (const QString& line : lines)
            out += toServer(line) + "\r\n";
    }
    return f.write(out) == out.size() && f.flush();
}

std::optional<int> parseInteger(const QString& text)
{
    int start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    const QString digits = text.mid(start);
    int first = (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (digits.size() <= first)
        return std::nullopt;
    for (int i = first; i < digits.size(); ++i)
        if (digits.at(i) < QLatin1Char('0') || digits.at(i) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int n = digits.toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

namespace {
void tellNotInteger(Prompter& prompter, const QString& text)
{
    prompter.message(Prompter::Kind::Error, "'" + toServer(text) + "' is not a valid integer value");
}
} // namespace

std::optional<int> takeInteger(Prompter& prompter, const QString& text)
{
    const auto n = parseInteger(text);
    if (!n)
        tellNotInteger(prompter, text);
    return n;
}

std::optional<int> takeSeconds(Prompter& prompter, const QString& text)
{
    const auto n = parseInteger(text);
    if (!n || *n < 0 || *n > INT_MAX / 1000) {
        tellNotInteger(prompter, text);
        return std::nullopt;
    }
    return *n * 1000;
}

FileChooser FileChooser::dialogs()
{
    auto run = [](QWidget* parent, const QString& folder, QFileDialog::AcceptMode mode) {
        QFileDialog dialog(parent, QString(), folder, QObject::tr("Text files (*.txt);;All files (*)"));
        dialog.setAcceptMode(mode);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        // "New Script" asks about overwriting itself.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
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
