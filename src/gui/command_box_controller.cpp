/*
 * Mirrors the engine's command box entries into a list widget and turns the list's actions into
 * calls on those entries. Row numbers are the link: row i of the list is entry i of the
 * configuration, so perform, edit and remove pass the current row straight through. Changes made
 * through edit, add or reload are followed by fill(); a removal takes the one item out itself. The
 * right-button menu is opened from an event filter on the list's viewport, and one edit dialog
 * serves both Edit and Add.
 */
#include "gui/command_box_controller.h"

#include "admin/command_box.h"
#include "admin/command_box_file.h"
#include "admin/command_box_performer.h"
#include "gui/edit_cmd_dialog.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

namespace morva {

// The controller and the menu are children of the list; the dialog belongs to dialogParent and is
// deleted by the destructor.
CommandBoxController::CommandBoxController(Engine& engine, CommandBoxPerformer& performer, QListWidget* list,
                                           QPushButton* perform, QWidget* dialogParent)
    : QObject(list)
    , m_engine(engine)
    , m_performer(performer)
    , m_list(list)
    , m_viewport(list->viewport())
    , m_menu(new QMenu(list))
    , m_dialog(new EditCmdDialog(dialogParent))
{
    connect(m_menu->addAction(tr("Perform")), &QAction::triggered, this, &CommandBoxController::performSelected);
    connect(m_menu->addAction(tr("Reload list")), &QAction::triggered, this, &CommandBoxController::reloadList);
    connect(m_menu->addAction(tr("Edit")), &QAction::triggered, this, &CommandBoxController::editSelected);
    connect(m_menu->addAction(tr("Add")), &QAction::triggered, this, &CommandBoxController::addEntry);
    connect(m_menu->addAction(tr("Remove")), &QAction::triggered, this, &CommandBoxController::removeSelected);

    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CommandBoxController::performSelected);
    connect(perform, &QPushButton::clicked, this, &CommandBoxController::performSelected);
    fill();
}

CommandBoxController::~CommandBoxController()
{
    // The dialog may have a parent that outlives the list.
    delete m_dialog;
}

void CommandBoxController::fill()
{
    // The row survives the clear and is restored only while it still exists: row 5 after a refill
    // down to 3 entries leaves nothing current.
    const int row = m_list->currentRow();
    m_list->clear();
    for (const TCommandBox& entry : m_engine.config().CommandBox) {
        auto* item = new QListWidgetItem(m_list);
        // A heading: bold, without its "- ".
        if (entry.Name.startsWith("- ")) {
            item->setText(fromServer(entry.Name.mid(2)));
            QFont bold = m_list->font();
            bold.setBold(true);
            item->setFont(bold);
        } else {
            item->setText(fromServer(entry.Name));
        }
    }
    if (row >= 0 && row < m_list->count())
        m_list->setCurrentRow(row);
}

void CommandBoxController::performSelected()
{
    const int row = m_list->currentRow();
    // A row can be current with nothing selected, so the item's selection is checked as well.
    if (row < 0 || !m_list->currentItem()->isSelected())
        return;
    m_performer.perform(row);
}

void CommandBoxController::reloadList()
{
    LoadCommandBox(m_engine);
    // The row is reset first so that fill() does not restore the old row onto the reloaded
    // entries.
    m_list->setCurrentRow(-1);
    fill();
}

void CommandBoxController::editSelected()
{
    QList<TCommandBox>& box = m_engine.config().CommandBox;
    const int row = m_list->currentRow();
    // The bound check is against the entries themselves, not the list widget.
    if (row < 0 || row >= box.size())
        return;
    m_dialog->setEntry(tr("Edit Command"), box.at(row).Name, box.at(row).Commands);
    if (m_dialog->exec() != QDialog::Accepted)
        return;
    command_box::edit(box, row, m_dialog->name(), m_dialog->commands());
    fill();
}

void CommandBoxController::addEntry()
{
    QList<TCommandBox>& box = m_engine.config().CommandBox;
    // At MaxEntries, Add does nothing and shows no message.
    if (box.size() >= TCommandBox::MaxEntries)
        return;
    m_dialog->setEntry(tr("Add Command"), "New Command", {});
    if (m_dialog->exec() != QDialog::Accepted)
        return;
    const int row = command_box::add(box, m_dialog->name(), m_dialog->commands());
    fill();
    // A negative row from add leaves the selection as fill() restored it.
    if (row >= 0)
        m_list->setCurrentRow(row);
}

void CommandBoxController::removeSelected()
{
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    // When remove returns true, the item at the same row is taken out of the list without a full
    // refill; otherwise the list stays as it is.
    if (command_box::remove(m_engine.config().CommandBox, row, m_engine.prompter())) {
        delete m_list->takeItem(row);
        m_list->setCurrentRow(-1);
    }
}

bool CommandBoxController::eventFilter(QObject* watched, QEvent* e)
{
    // The right button on an entry selects it and opens the menu; outside any entry it does nothing.
    if (watched == m_viewport.data() && e->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::RightButton) {
            // The hit test uses viewport coordinates, while the menu opens at the screen position.
            if (QListWidgetItem* item = m_list->itemAt(m->position().toPoint())) {
                m_list->setCurrentItem(item);
                m_menu->popup(m->globalPosition().toPoint());
            }
            // A right press is always consumed, even outside any entry, so it never changes the
            // selection.
            return true;
        }
    }
    return QObject::eventFilter(watched, e);
}

} // namespace morva
