/*
 * Offers completion of script words in a plain-text editor through a QCompleter popup. The
 * constructor keeps each usable word once in the model, then puts one event filter on both the
 * editor and the popup, so every key press passes eventFilter first. That filter records whether
 * the key produced text, and the editor's textChanged handler calls update only after such a key
 * or while the list is already open. update filters the model by prefix(), the word before the
 * caret, and shows or hides the list; insert replaces that same prefix with the chosen word.
 */
#include "gui/settings/script_completer.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>

namespace morva {

namespace {

// Characters that may belong to a completable word; "$", "/" and "%" count, so variables and
// server commands are taken whole.
bool wordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('/') ||
           c == QLatin1Char('%');
}

} // namespace

ScriptCompleter::ScriptCompleter(QPlainTextEdit* editor, const QStringList& words)
    : QObject(editor)
    , m_editor(editor)
    , m_completer(new QCompleter(this))
{
    QStringList list;
    for (const QString& w : words) {
        // For example " <> " trims to "<>", which has two characters but does not begin with a
        // word character, so it is dropped; the empty separator items fail the size test.
        const QString t = w.trimmed();
        // Operators are no words to complete; the list holds a few items twice.
        if (t.size() > 1 && wordChar(t.at(0)) && !list.contains(t))
            list.append(t);
    }
    m_completer->setModel(new QStringListModel(list, m_completer));
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setWidget(editor);
    m_completer->setMaxVisibleItems(12);
    // Keys reach the list while it is open, else the editor; both pass here first.
    editor->installEventFilter(this);
    m_completer->popup()->installEventFilter(this);
    // Clicking an entry in the list also inserts it through insert.
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, &ScriptCompleter::insert);
    connect(editor, &QPlainTextEdit::textChanged, this, [this] {
        // Only typing opens the list, not loading a file.
        if (m_typed || m_completer->popup()->isVisible())
            update();
        // Reset after every change, so a later change that no key caused, such as setPlainText,
        // does not open the list.
        m_typed = false;
    });
}

QString ScriptCompleter::prefix() const
{
    const QTextCursor cursor = m_editor->textCursor();
    const QString line = cursor.block().text().left(cursor.positionInBlock());
    qsizetype b = line.size();
    while (b > 0 && wordChar(line.at(b - 1)))
        --b;
    QString word = line.mid(b);
    // "$" and "/" begin a word only at its start.
    const qsizetype inner = std::max(word.lastIndexOf(QLatin1Char('$')), word.lastIndexOf(QLatin1Char('/')));
    // Example: with "abc$MAP" before the caret, the walk back takes all seven characters and the
    // cut at the inner "$" leaves "$MAP".
    if (inner > 0)
        word = word.mid(inner);
    return word;
}

bool ScriptCompleter::eventFilter(QObject* watched, QEvent* event)
{
    QAbstractItemView* popup = m_completer->popup();
    // Only key presses sent to the editor or the popup are handled here; everything else goes to
    // the default filter.
    if ((watched != m_editor && watched != popup) || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (popup->isVisible()) {
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab: {
            const QModelIndex current = popup->currentIndex();
            // With no row highlighted, the completer's current completion is used.
            const QString word = current.isValid() ? current.data().toString() : m_completer->currentCompletion();
            popup->hide();
            insert(word);
            // Consuming the key keeps Enter or Tab from also reaching the editor as a line break
            // or tab.
            return true;
        }
        case Qt::Key_Escape:
            popup->hide();
            return true;
        default:
            break;
        }
    }
    // Read by the textChanged handler: a change right after a key with text counts as typing.
    // Returning false lets the key reach its target.
    m_typed = !key->text().isEmpty();
    return false;
}

void ScriptCompleter::update()
{
    const QString word = prefix();
    QAbstractItemView* popup = m_completer->popup();
    // Fewer than two characters close the list.
    if (word.size() < 2) {
        popup->hide();
        return;
    }
    m_completer->setCompletionPrefix(word);
    // A single match equal to the word, ignoring case, means the word is already complete, so the
    // list closes instead of offering it again.
    const bool done =
        m_completer->completionCount() == 1 && m_completer->currentCompletion().compare(word, Qt::CaseInsensitive) == 0;
    if (m_completer->completionCount() == 0 || done) {
        popup->hide();
        return;
    }
    // The first match is selected so that Enter takes it without moving through the list.
    popup->setCurrentIndex(m_completer->completionModel()->index(0, 0));
    QRect rect = m_editor->cursorRect();
    // The list opens at the caret, as wide as its widest entry plus a scroll bar.
    rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    m_completer->complete(rect);
}

void ScriptCompleter::insert(const QString& word)
{
    if (word.isEmpty())
        return;
    QTextCursor cursor = m_editor->textCursor();
    // Selects back over the prefix and replaces it, so typing "$pl" and choosing "$PLAYER_NAME"
    // leaves "$PLAYER_NAME", not "$pl$PLAYER_NAME".
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(prefix().size()));
    cursor.insertText(word);
    m_editor->setTextCursor(cursor);
}

} // namespace morva
