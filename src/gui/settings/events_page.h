#pragma once

#include "config/event_table.h"
#include "gui/settings/settings_support.h"

#include "gui/settings/settings_page.h"

class QMenu;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace morva {

class Engine;
class InPlaceEdit;

// The "Events" page: a row per event of the event table, in its order (global OnLoad and OnExit, the
// server's events, the IRC events), with its switch as the check mark and its script file. Edits stay on the page until
// "OK" takes them back.
class EventsPage final : public SettingsPage {
    Q_OBJECT
public:
    static constexpr int Rows = EventCount;

    EventsPage(Engine& engine, settings::FileChooser& files, QWidget* parent = nullptr);

    static const QStringList& descriptions();

    void load(const SettingsValues& values) override;
    void save(SettingsValues& values) const override;

    QTreeWidget* list() const { return m_list; }
    QPlainTextEdit* description() const { return m_desc; }
    InPlaceEdit* scriptFileEdit() const { return m_edit; }
    // The row's context menu, made ready for the current row ("Edit Script" or "New Script").
    QMenu* menuForCurrentRow();
    // The event whose row holds this script file, as the page shows it now (the current row first,
    // else the first such row); empty when no row holds it. "script\a.txt" is "script/a.txt".
    QByteArray eventOfScript(const QString& file) const;

    // Actions on the current row.
    void chooseScriptFile();
    void editScript();
    void clearScript();
    // Double click: the in-place box over the current row's script file.
    void editScriptFileInPlace();

Q_SIGNALS:
    // "Edit Script" / "New Script": the editor page should show this stored script file.
    void editScriptRequested(const QByteArray& scriptFile);

private:
    QTreeWidgetItem* currentRow() const;
    QByteArray eventName(int row) const;

    Engine& m_engine;
    settings::FileChooser& m_files;
    QTreeWidget* m_list = nullptr;
    QPlainTextEdit* m_desc = nullptr;
    InPlaceEdit* m_edit = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_editAction = nullptr;
};

} // namespace morva
