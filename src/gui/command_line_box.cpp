/*
 * Puts an editable combo box over the command line object: typed text goes to it, and its history
 * shows as the drop-down items. Text passes between the widget and the object through toServer and
 * fromServer in both directions. A history change refills the items and keeps the typed text.
 * Submit, recall, completion and stepping with the arrow keys all set the edit text and place the
 * cursor at its end.
 */
#include "gui/command_line_box.h"

#include "admin/command_line.h"
#include "gui/text_codec.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace morva {

CommandLineBox::CommandLineBox(CommandLine& cmd, QWidget* parent)
    : QComboBox(parent)
    , m_cmd(cmd)
{
    setEditable(true);
    // The items come only from the command line's history, never from the box adding typed text on
    // its own.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(12);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(10);
    connect(lineEdit(), &QLineEdit::textEdited, this, &CommandLineBox::onEdited);
    connect(&m_cmd, &CommandLine::historyChanged, this, &CommandLineBox::fillHistory);
    fillHistory();
}

void CommandLineBox::fillHistory()
{
    const QString text = currentText();
    // Signals are blocked while the items are cleared and refilled, and the typed text is put back
    // afterwards.
    const QSignalBlocker block(this);
    clear();
    for (const QByteArray& h : m_cmd.history())
        addItem(fromServer(h));
    setCurrentIndex(-1);
    setEditText(text);
}

bool CommandLineBox::submitText(const QByteArray& text)
{
    setEditText(fromServer(text));
    return submit();
}

bool CommandLineBox::submit()
{
    // On failure the typed text stays in the line.
    if (!m_cmd.submit(toServer(currentText())))
        return false;
    setCurrentIndex(-1);
    setEditText(QString());
    return true;
}

void CommandLineBox::onEdited(const QString& text)
{
    // The text is replaced only when recall returns a value; otherwise typing is left untouched.
    if (const auto recalled = m_cmd.recall(toServer(text))) {
        setEditText(fromServer(*recalled));
        lineEdit()->end(false);
    }
}

void CommandLineBox::step(int delta)
{
    if (count() == 0)
        return;
    // With 3 items and none current, Up gives 0, then 1 and 2, and stays at 2; Down from 0 stays
    // at 0.
    const int next = qBound(0, currentIndex() + delta, count() - 1);
    setCurrentIndex(next);
    lineEdit()->end(false);
}

bool CommandLineBox::event(QEvent* e)
{
    // Tab completes here instead of moving the focus.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // QWidget::event uses Tab for focus before keyPressEvent is reached, so Tab is caught
        // here; Ctrl+Tab and Alt+Tab are left alone.
        if (k->key() == Qt::Key_Tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const QByteArray now = toServer(currentText());
            if (!now.isEmpty()) {
                const QByteArray done = m_cmd.complete(now, m_names ? m_names() : QList<QByteArray>{});
                if (done != now) {
                    setEditText(fromServer(done));
                    lineEdit()->end(false);
                }
            }
            // Tab is consumed even when nothing was completed, so the focus never leaves the line.
            return true;
        }
    }
    return QComboBox::event(e);
}

void CommandLineBox::keyPressEvent(QKeyEvent* e)
{
    // Tab never reaches this handler, so every other key ends the current completion cycle.
    m_cmd.resetCompletion();
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        submit();
        return;
    case Qt::Key_Escape:
        Q_EMIT escapePressed();
        return;
    case Qt::Key_Up: // the history runs newest first, so Up goes to older entries
        step(+1);
        return;
    case Qt::Key_Down:
        step(-1);
        return;
    default:
        QComboBox::keyPressEvent(e);
    }
}

} // namespace morva
