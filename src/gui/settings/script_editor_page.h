#pragma once

#include "gui/settings/settings_support.h"

#include "gui/settings/settings_page.h"

#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace morva {

class Engine;
class ScriptAssist;

// The "Script Editor" page: a script file's name, its text, the command list with "Insert", and
// loading, starting and saving script files. It keeps its text and file name between openings.
class ScriptEditorPage final : public SettingsPage {
    Q_OBJECT
public:
    ScriptEditorPage(Engine& engine, settings::FileChooser& files, QWidget* parent = nullptr);

    // The items of the command list: server commands, script keywords, variables, in groups.
    static const QStringList& commandItems();

    QLineEdit* scriptFile() const { return m_file; }
    QPlainTextEdit* editor() const { return m_editor; }
    QComboBox* commandList() const { return m_commands; }
    // Event choice, colours, completion, findings, "Try" and the reference.
    ScriptAssist* assist() const { return m_assist; }

    // Shows a stored script file: its text when it exists, else an empty editor.
    void openScript(const QByteArray& stored);
    // Reads the shown script file again, as the dialog opens: another program or a script's WRITEFILE
    // may have changed it since.
    void reload();
    // The editor keeps its text and file between openings: loading reads the file again; its "Save
    // Script" is the dialog's own first step on "OK", since a failed write keeps the dialog open.
    void load(const SettingsValues&) override { reload(); }
    void save(SettingsValues&) const override {}

    // "Save Script". Silent (as "OK" runs it): no message for a missing name or for success, and
    // nothing written unless the text was changed in the editor since it was read or saved.
    // False only when the file could not be written (that is always told).
    bool saveScript(bool silent = false);
    void loadScript();
    void newScript();
    void insertCommand();
    void showScriptHelp();

private:
    Engine& m_engine;
    settings::FileChooser& m_files;
    QLineEdit* m_file = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QComboBox* m_commands = nullptr;
    ScriptAssist* m_assist = nullptr;
    // The text as read from or written to the file; none for a new script, which OK always writes.
    std::optional<QString> m_onDisk;

    QString scriptFolder() const;
};

} // namespace morva
