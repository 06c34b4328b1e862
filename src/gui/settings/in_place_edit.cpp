/*
 * A line edit that stays hidden until start places it over a cell, then reports its text once:
 * through committed on Enter, through left when focus moves away, or not at all on Escape.
 */
#include "gui/settings/in_place_edit.h"

#include <QKeyEvent>

namespace morva {

InPlaceEdit::InPlaceEdit(QWidget* parent)
    : QLineEdit(parent)
{
    hide();
}

void InPlaceEdit::start(const QRect& rect, const QString& text)
{
    setGeometry(rect);
    setText(text);
    m_open = true;
    show();
    raise();
    setFocus();
    selectAll();
}

void InPlaceEdit::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString t = text();
        dismiss(); // first, so that the focus leaving does not report the text as well
        Q_EMIT committed(t);
        e->accept();
        return;
    }
    case Qt::Key_Escape:
        dismiss();
        e->accept();
        return;
    default:
        QLineEdit::keyPressEvent(e);
    }
}

void InPlaceEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // m_open keeps a focus loss that follows Enter or Escape, where the box has already been
    // dismissed, from also emitting left.
    if (m_open) {
        dismiss();
        Q_EMIT left(text());
    }
}

void InPlaceEdit::dismiss()
{
    m_open = false;
    hide();
}

} // namespace morva
