#pragma once

#include <QObject>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace morva {

class Engine;
class ScriptCompleter;
class ScriptFindingsPanel;
class ScriptHighlighter;
class ScriptReferenceDialog;
class ScriptTryDialog;
struct ScriptEventInfo;

// Everything the script editor page gains to help while writing: the event the script is for,
// colours, completion, the checker's findings under the text, "Try" and the reference.
class ScriptAssist final : public QObject {
    Q_OBJECT
public:
    // The words offered for completion besides the statements and every known variable.
    ScriptAssist(Engine& engine, QPlainTextEdit* editor, QLineEdit* file, const QStringList& words, QWidget* parent);

    // The editor with the findings below it, for the page's layout (the event choice is eventBox()).
    QWidget* editorArea() const { return m_area; }
    QPushButton* tryButton() const { return m_try; }
    QComboBox* eventBox() const { return m_event; }
    ScriptFindingsPanel* findings() const { return m_findings; }
    ScriptHighlighter* highlighter() const { return m_highlighter; }
    ScriptCompleter* completer() const { return m_completer; }
    // Created when first opened.
    ScriptTryDialog* tryDialog() const { return m_tryDialog; }
    ScriptReferenceDialog* referenceDialog() const { return m_reference; }

    // The chosen event; null for "(any event)".
    const ScriptEventInfo* event() const;
    // Runs the checker now and shows its findings.
    void check();
    void showReference();
    void tryScript();

    // Names the event a script file is attached to, or nothing; asked before the file's own name.
    using EventOfFile = std::function<QByteArray(const QString& file)>;
    void setEventOfFile(EventOfFile eventOfFile) { m_eventOfFile = std::move(eventOfFile); }
    // Chooses the event for the file shown: the one it is attached to, else the one it is named
    // after ("script\OnPlayerSpeak.txt"); any other file keeps the choice.
    void followFile(const QString& file);

private:
    void eventChosen();

    Engine& m_engine;
    QWidget* m_parent;
    QPlainTextEdit* m_editor;
    EventOfFile m_eventOfFile;
    QWidget* m_area = nullptr;
    QComboBox* m_event = nullptr;
    QPushButton* m_try = nullptr;
    ScriptFindingsPanel* m_findings = nullptr;
    ScriptHighlighter* m_highlighter = nullptr;
    ScriptCompleter* m_completer = nullptr;
    QTimer* m_recheck = nullptr;
    ScriptTryDialog* m_tryDialog = nullptr;
    ScriptReferenceDialog* m_reference = nullptr;
};

} // namespace morva
