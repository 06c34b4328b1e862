/*
 * Draws the alert as a frameless tooltip window in the colours of an information balloon, with a
 * bold title over a wrapped plain-text body at a fixed width of 280 pixels. showAlert fills the
 * labels, sizes the frame to them and puts it in the bottom-right corner of the primary screen's
 * work area. A mouse press emits clicked with the modifiers held.
 */
#include "gui/alert_popup.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace morva {

AlertPopup::AlertPopup(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    // Showing it leaves the focus with the window the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 255, 225)); // the colour of an information balloon
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    m_title = new QLabel(this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_text = new QLabel(this);
    // Plain text, so server text that looks like markup shows as typed.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->addWidget(m_title);
    column->addWidget(m_text);
    setFixedWidth(280);
}

void AlertPopup::showAlert(const QString& title, const QString& text)
{
    m_title->setText(title);
    m_text->setText(text);
    // The height depends on the wrapped text, so the size must be settled before the position is
    // worked out from it.
    adjustSize();
    // The work area leaves out a task bar, wherever the desktop puts it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, an 800 by 600 area stands in.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // right() and bottom() are inclusive, so for an area 1920 wide the x is 1920 - 280 = 1640.
    move(area.right() + 1 - width(), area.bottom() + 1 - height());
    show();
    raise();
}

void AlertPopup::mousePressEvent(QMouseEvent* e)
{
    Q_EMIT clicked(e->modifiers());
    e->accept();
}

} // namespace morva
