/*
 * Attaches checking, highlighting, completion and a try-out dialog to a script editor created
 * elsewhere. The constructor builds an event chooser and a findings panel, puts the panel under
 * the editor in a splitter, and wires edits to a 300 ms single-shot timer that reruns the checker.
 * The chosen event steers both the checker and the highlighter. A change of script file name picks
 * an event automatically, first through m_eventOfFile and then by the file's base name. The
 * reference and try dialogs are created on first use and reused afterwards.
 */
#include "gui/settings/script_assist.h"

#include "automation/script_catalog.h"
#include "automation/script_checker.h"
#include "gui/settings/script_completer.h"
#include "gui/settings/script_findings_panel.h"
#include "gui/settings/script_highlighter.h"
#include "gui/settings/script_reference_dialog.h"
#include "gui/settings/script_try_dialog.h"
#include "gui/text_codec.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace morva {

namespace {

// Adds the fixed keywords, the built-in variables and every event's variables to the caller's
// words. Nothing removes duplicates, so a variable name shared by two events appears twice.
QStringList completionWords(const QStringList& words)
{
    QStringList all = words;
    for (const char* k : {"TIMER ", "WRITEFILE ", "HIDE", "HIDE LOG", "CLEAR", "KILL", "ISSET ", "NOT ISSET "})
        all.append(QString::fromLatin1(k));
    for (const ScriptVariable& v : ScriptCatalog::builtins())
        all.append(QString::fromLatin1(v.name));
    for (const ScriptEventInfo& e : ScriptCatalog::events())
        for (const ScriptVariable& v : e.variables)
            all.append(QString::fromLatin1(v.name));
    return all;
}

} // namespace

ScriptAssist::ScriptAssist(Engine& engine, QPlainTextEdit* editor, QLineEdit* file, const QStringList& words,
                           QWidget* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_parent(parent)
    , m_editor(editor)
{
    m_event = new QComboBox(parent);
    m_event->setObjectName(QStringLiteral("ScriptEvent"));
    // Item 0 means no event; event() and followFile treat index 0 that way, so event names start
    // at index 1.
    m_event->addItem(tr("(any event)"));
    for (const QByteArray& name : ScriptCatalog::eventNames())
        m_event->addItem(QString::fromLatin1(name));
    m_try = new QPushButton(tr("Try"), parent);
    m_try->setObjectName(QStringLiteral("TryScript"));
    m_findings = new ScriptFindingsPanel(parent);
    m_highlighter = new ScriptHighlighter(editor->document());
    m_completer = new ScriptCompleter(editor, completionWords(words));

    m_area = new QWidget(parent);
    auto* split = new QSplitter(Qt::Vertical, m_area);
    // The splitter reparents the editor into m_area, which callers place in their own layout.
    split->addWidget(editor);
    split->addWidget(m_findings);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(m_area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split, 1);

    // Checked as the user types, once the typing pauses.
    m_recheck = new QTimer(this);
    m_recheck->setSingleShot(true);
    m_recheck->setInterval(300);
    connect(m_recheck, &QTimer::timeout, this, &ScriptAssist::check);
    // Each text change restarts the timer, so the check runs 300 ms after the last keystroke, not
    // once per key.
    connect(editor, &QPlainTextEdit::textChanged, m_recheck, qOverload<>(&QTimer::start));
    connect(file, &QLineEdit::textChanged, this, &ScriptAssist::followFile);
    connect(m_event, &QComboBox::currentIndexChanged, this, &ScriptAssist::eventChosen);
    connect(m_try, &QPushButton::clicked, this, &ScriptAssist::tryScript);
    connect(m_findings, &ScriptFindingsPanel::lineActivated, this, [this](int line) {
        // Findings carry 1-based line numbers while blocks are 0-based; a line past the end of the
        // document is ignored.
        const QTextBlock block = m_editor->document()->findBlockByNumber(line - 1);
        if (!block.isValid())
            return;
        m_editor->setTextCursor(QTextCursor(block));
        m_editor->setFocus();
    });
}

const ScriptEventInfo* ScriptAssist::event() const
{
    // Returns null for "(any event)" and for an empty combo (index -1); otherwise it looks up the
    // catalog entry by the shown name.
    return m_event->currentIndex() <= 0 ? nullptr : ScriptCatalog::event(m_event->currentText().toLatin1());
}

void ScriptAssist::check()
{
    // Stopping the timer keeps a direct call, such as the one from eventChosen, from being
    // followed by a redundant timed check.
    m_recheck->stop();
    m_findings->showFindings(ScriptChecker::check(toServer(m_editor->toPlainText()), event()));
}

void ScriptAssist::followFile(const QString& file)
{
    if (m_eventOfFile) {
        // An event the file is attached to takes priority; index 0 or a miss (-1) falls through to
        // matching by name.
        const int attached = m_event->findText(QString::fromLatin1(m_eventOfFile(file)), Qt::MatchFixedString);
        if (attached > 0) {
            m_event->setCurrentIndex(attached);
            return;
        }
    }
    QString base = file;
    // Backslashes become slashes so QFileInfo splits the path the same way on every platform:
    // "scripts\abc.txt" gives the base name abc, which is matched against the event names without
    // regard to case.
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = QFileInfo(base).completeBaseName();
    const int index = m_event->findText(base, Qt::MatchFixedString);
    // currentIndexChanged fires only when the index actually changes, so picking the event already
    // shown does not rerun the check.
    if (index > 0)
        m_event->setCurrentIndex(index);
}

void ScriptAssist::eventChosen()
{
    // The highlighter and the checker both follow the new event, and the check runs at once
    // instead of waiting for the timer.
    m_highlighter->setEvent(event());
    check();
}

void ScriptAssist::showReference()
{
    // Created on first use with m_parent as its Qt parent, and reused on later calls.
    if (!m_reference)
        m_reference = new ScriptReferenceDialog(m_parent);
    m_reference->show();
    m_reference->raise();
    m_reference->activateWindow();
}

void ScriptAssist::tryScript()
{
    if (!m_tryDialog)
        m_tryDialog = new ScriptTryDialog(m_engine, m_parent);
    const ScriptEventInfo* e = event();
    // The dialog gets the editor text encoded for the server and the event name, or an empty name
    // for "(any event)".
    m_tryDialog->prepare(toServer(m_editor->toPlainText()), e ? e->name : QByteArray());
    m_tryDialog->show();
    m_tryDialog->raise();
}

} // namespace morva
