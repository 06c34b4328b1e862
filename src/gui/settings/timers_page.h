#pragma once

#include "gui/settings/settings_support.h"

#include "gui/settings/settings_page.h"

#include <functional>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace morva {

class Engine;
class InPlaceEdit;

// The "Timers" page: the script timers of the server the dialog was opened for, one row per timer in
// the server's order. Every change goes to the timer at once, whether the dialog ends with "OK" or not.
class TimersPage final : public SettingsPage {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, RepeatColumn = 1, IntervalColumn = 2, FileColumn = 3 };

    TimersPage(Engine& engine, settings::FileChooser& files, QWidget* parent = nullptr);

    // The column a click at x (in the list) makes current; clicks right of the last column keep it.
    static int columnAt(int x, int current);

    // The server's timers as rows; every change on the page is applied to them at once.
    void load(const SettingsValues& values) override;
    void save(SettingsValues& values) const override;
    // Writes row `row` into timer `row` of the server; a new row creates the timer. Stops at a repeat
    // or interval cell that is not a whole number (the user is told); false then.
    bool applyTimerRow(int row, bool isNew);

    QTreeWidget* list() const { return m_list; }
    InPlaceEdit* timerEdit() const { return m_edit; }
    int currentColumn() const { return m_column; }
    // A press on the list: the row under it becomes current, the column by the x position; the
    // right button opens the menu there.
    void onTimerListPressed(Qt::MouseButton button, const QPoint& viewportPos);
    QMenu* menuForCurrentRow();

    void addTimerRow();
    void deleteTimerRow();
    // "Edit Timer" and the menu's "Edit Script" / "New Script".
    void editTimerScript();
    void loadTimerScriptFromFile();
    // Double click: the in-place box over the current row's current cell.
    void editCurrentCell();

Q_SIGNALS:
    void editScriptRequested(const QByteArray& scriptFile);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QTreeWidgetItem* currentRow() const;
    int currentIndex() const;
    // Changes cells without each change being applied on its own.
    void quietly(const std::function<void()>& change);
    void writeCell(const QString& text);
    void showTimers(const std::vector<ScriptTimerSettings>& timers);

    Engine& m_engine;
    settings::FileChooser& m_files;
    QTreeWidget* m_list = nullptr;
    InPlaceEdit* m_edit = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_editAction = nullptr;
    int m_server = 0;
    int m_column = NameColumn;
    bool m_quiet = false;
};

} // namespace morva
