/*
 * Fills a fixed-width tool window with names that arrive as server bytes and sizes it to fit them.
 * The list's event filter handles keys before the list sees them: Enter on a selected name and a
 * double click both emit picked, and Escape emits cancelled.
 */
#include "gui/name_picker.h"

#include "gui/text_codec.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>

namespace morva {

NamePicker::NamePicker(QWidget* parent)
    // A tool window of the dialog: it stays usable while the dialog is modal.
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    m_list = new QListWidget(this);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_hint = new QLabel(tr("Double Click to Insert"), this);
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { Q_EMIT picked(item->text()); });
}

void NamePicker::setNames(const QByteArray& caption, const QList<QByteArray>& names)
{
    setWindowTitle(fromServer(caption));
    m_list->clear();
    for (const QByteArray& n : names)
        m_list->addItem(fromServer(n));
    layOut();
}

void NamePicker::layOut()
{
    // As high as its names; the hint 15 pixels below the list; the window 49 pixels past the hint's top.
    const int width = 140;
    // Five names in a font 16 pixels high give a list 85 pixels high, the hint's top at 100 and a
    // window 149 pixels high.
    const int listHeight = m_list->count() * m_list->fontMetrics().height() + 5;
    m_list->setGeometry(0, 0, width, listHeight);
    const int hintTop = listHeight + 15;
    m_hint->setGeometry(4, hintTop, width - 8, m_hint->sizeHint().height());
    setFixedSize(width, hintTop + 49);
}

bool NamePicker::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_list && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QListWidgetItem* item = m_list->currentItem(); item && item->isSelected())
                Q_EMIT picked(item->text());
            // Enter is consumed even when nothing is selected, so it never reaches the list
            // itself.
            return true;
        }
        if (key == Qt::Key_Escape) {
            Q_EMIT cancelled();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace morva
