#pragma once

#include <QObject>
#include <QPointer>

class QListWidget;
class QMenu;
class QPushButton;

namespace morva {

class CommandBoxPerformer;
class EditCmdDialog;
class Engine;

// The command box list of the info column: one line per entry ("- " names as bold headings without those
// characters), Perform through the button, a double click or the menu, and the right-button menu
// "Perform", "Reload list", "Edit", "Add", "Remove". Changes live in the engine's entries until exit.
class CommandBoxController final : public QObject {
    Q_OBJECT
public:
    CommandBoxController(Engine& engine, CommandBoxPerformer& performer, QListWidget* list, QPushButton* perform,
                         QWidget* dialogParent);
    ~CommandBoxController() override;

    // Fills the list from the engine's entries (after loading, reloading or an edit).
    void fill();

    void performSelected();
    void reloadList();
    void editSelected();
    void addEntry();
    void removeSelected();

    QMenu* menu() const { return m_menu; }
    EditCmdDialog* editDialog() const { return m_dialog; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Engine& m_engine;
    CommandBoxPerformer& m_performer;
    QListWidget* m_list;
    QPointer<QObject> m_viewport; // compared only: it may be on its way out when an event arrives
    QMenu* m_menu;
    EditCmdDialog* m_dialog;
};

} // namespace morva
