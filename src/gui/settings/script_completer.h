#pragma once

#include <QObject>
#include <QStringList>

class QCompleter;
class QPlainTextEdit;

namespace morva {

// Completes server commands, statements and variables in the script editor as the user types:
// after two characters of a word that begins with "$", "/" or a letter, a list of the words that
// begin so opens; Enter or Tab takes the chosen one, Escape closes the list.
class ScriptCompleter final : public QObject {
    Q_OBJECT
public:
    ScriptCompleter(QPlainTextEdit* editor, const QStringList& words);

    QCompleter* completer() const { return m_completer; }
    // The word before the caret that would be completed.
    QString prefix() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void insert(const QString& word);

    QPlainTextEdit* m_editor;
    QCompleter* m_completer;
    bool m_typed = false;
};

} // namespace morva
