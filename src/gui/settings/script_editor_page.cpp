/*
 * Builds the script editor settings page and keeps the editor's text in step with one script file
 * under the engine's data folder. File names are shown through fromServer and converted back with
 * toServer before paths are built. m_onDisk records the text last read or written, so a silent
 * save on OK writes only when the editor differs from it; opening, loading and starting a script
 * each reset it. ScriptAssist receives the editor, the file field and the command items as
 * completion words, and supplies the event box, the editor area with findings, the Try button and
 * the reference shown by Documentation.
 */
#include "gui/settings/script_editor_page.h"

#include "admin/command_vocabulary.h"
#include "gui/settings/script_assist.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace morva {

const QStringList& ScriptEditorPage::commandItems()
{
    // Built once, on the first call, and kept afterwards: server command names, an empty
    // separator, keyword snippets, another separator, then the variables.
    static const QStringList items = [] {
        QStringList all;
        for (const QByteArray& c : serverCommandNames())
            all.append(QString::fromLatin1(c));
        // The snippets keep their spaces so that Insert puts "if " with its trailing space into
        // the text; the completer trims them for its own list.
        all << QString() << QStringLiteral("if ") << QStringLiteral("endif") << QStringLiteral("else")
            << QStringLiteral(" = ") << QStringLiteral(" <> ") << QStringLiteral("write ") << QStringLiteral("IRCmsg ")
            << QStringLiteral("ADMINmsg ") << QString();
        for (const char* v : {"$PLAYER_NAME",   "$PLAYER_IP",       "$PLAYER_NUM",
                              "$PLAYER_SCORE",  "$PLAYER_DEATHS",   "$PLAYER_RATE",
                              "$PLAYER_PING",   "$PLAYER_IP",       "$PLAYER_PORT",
                              "$PLAYER_TEAM",   "$SERVER_IP",       "$SERVER_PORT",
                              "$SERVER_NAME",   "$SERVER_NUM",      "$SERVER_COUNT",
                              "$MESSAGE",       "$TEAMCHAT",        "$TIME_LEFT",
                              "$DATA",          "$ADMIN_IP",        "$CLOCK",
                              "$VERSION",       "$LOGIN_SUCCESS",   "$ALPHA_PLAYERS",
                              "$BRAVO_PLAYERS", "$CHARLIE_PLAYERS", "$DELTA_PLAYERS",
                              "$ALPHA_SCORE",   "$BRAVO_SCORE",     "$CHARLIE_SCORE",
                              "$DELTA_SCORE",   "$MAXPLAYERS",      "$MAP"})
            all.append(QString::fromLatin1(v));
        return all;
    }();
    return items;
}

ScriptEditorPage::ScriptEditorPage(Engine& engine, settings::FileChooser& files, QWidget* parent)
    : SettingsPage(parent)
    , m_engine(engine)
    , m_files(files)
{
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("ScriptFile"));
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("ScriptEditor"));
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setTabChangesFocus(false);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_commands = new QComboBox(this);
    m_commands->setObjectName(QStringLiteral("CommandList"));
    // Editable so that any text can be inserted, while NoInsert keeps typed text from being added
    // to the list.
    m_commands->setEditable(true);
    m_commands->setInsertPolicy(QComboBox::NoInsert);
    m_commands->setMaxVisibleItems(25);
    m_commands->addItems(commandItems());
    m_commands->setEditText(QStringLiteral("/say"));
    // The same items serve as the assist's completion words.
    m_assist = new ScriptAssist(engine, m_editor, m_file, commandItems(), this);

    auto* insert = new QPushButton(tr("Insert"), this);
    auto* save = new QPushButton(tr("Save Script"), this);
    auto* load = new QPushButton(tr("Load Script"), this);
    auto* fresh = new QPushButton(tr("New Script"), this);
    auto* help = new QPushButton(tr("Documentation"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Script File:"), this), 0, 0);
    grid->addWidget(m_file, 0, 1);
    grid->addWidget(new QLabel(tr("Script for:"), this), 1, 0);
    grid->addWidget(m_assist->eventBox(), 1, 1);
    auto* contentLabel = new QLabel(tr("Script Content:"), this);
    contentLabel->setBuddy(m_editor);
    grid->addWidget(contentLabel, 2, 0, 1, 2);
    grid->addWidget(m_assist->editorArea(), 3, 0, 1, 2);
    // Only the editor row takes extra height when the page grows.
    grid->setRowStretch(3, 1);
    grid->addWidget(new QLabel(tr("Commands and Variables:"), this), 4, 0, 1, 2);
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(m_commands, 1);
    commandRow->addWidget(insert);
    grid->addLayout(commandRow, 5, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    // The Try button belongs to the assist but sits with the page's own buttons.
    for (QPushButton* b : {save, load, fresh, help, m_assist->tryButton()})
        buttons->addWidget(b);
    buttons->addStretch(1);
    grid->addLayout(buttons, 6, 0, 1, 2);

    connect(insert, &QPushButton::clicked, this, &ScriptEditorPage::insertCommand);
    // The button's save is never silent, so it always reports a missing name or success.
    connect(save, &QPushButton::clicked, this, [this] { saveScript(false); });
    connect(load, &QPushButton::clicked, this, &ScriptEditorPage::loadScript);
    connect(fresh, &QPushButton::clicked, this, &ScriptEditorPage::newScript);
    connect(help, &QPushButton::clicked, this, &ScriptEditorPage::showScriptHelp);
}

QString ScriptEditorPage::scriptFolder() const
{
    // The folder the load and new dialogs start in.
    return m_engine.dataDir().filePath(QStringLiteral("script"));
}

void ScriptEditorPage::openScript(const QByteArray& stored)
{
    // A file that cannot be read gives an empty editor through value_or.
    const auto text = settings::readScript(settings::absolutePath(m_engine.dataDir(), stored));
    m_editor->setPlainText(text.value_or(QString()));
    m_file->setText(fromServer(stored));
    // The same name as before raises no change, yet what it is attached to may have changed.
    m_assist->followFile(m_file->text());
    // Taken after setPlainText, so a silent save finds no change until the user edits.
    m_onDisk = m_editor->toPlainText();
}

void ScriptEditorPage::reload()
{
    // With no file name there is nothing to read; m_onDisk becomes an empty text rather than none.
    if (m_file->text().isEmpty()) {
        m_editor->clear();
        m_onDisk = QString();
        return;
    }
    openScript(toServer(m_file->text()));
}

bool ScriptEditorPage::saveScript(bool silent)
{
    Prompter& prompter = m_engine.prompter();
    m_assist->check(); // advice only: the script is saved all the same
    // A missing name still returns true, since only a failed write returns false.
    if (m_file->text().isEmpty()) {
        if (!silent)
            prompter.message(Prompter::Kind::Error, "Please specify a file name for your script!");
        return true;
    }
    // OK must not put back a text the file has moved on from.
    if (silent && m_onDisk && *m_onDisk == m_editor->toPlainText())
        return true;
    // Example: after openScript reads "a" and nothing is edited, m_onDisk holds "a" and a silent
    // save returns above; after newScript m_onDisk is none, so a silent save writes.
    const QString path = settings::absolutePath(m_engine.dataDir(), toServer(m_file->text()));
    if (!settings::writeScript(path, m_editor->toPlainText())) {
        // A failed write is reported even when silent and leaves m_onDisk as it was, so the next
        // silent save tries again.
        prompter.message(Prompter::Kind::Error, "Cannot create file \"" + toServer(path) + "\".");
        return false;
    }
    m_onDisk = m_editor->toPlainText();
    if (!silent)
        prompter.message(Prompter::Kind::Information, "Script saved.");
    return true;
}

void ScriptEditorPage::loadScript()
{
    const QString chosen = m_files.open(this, scriptFolder());
    // An empty choice means the dialog was cancelled.
    if (chosen.isEmpty())
        return;
    // The field holds the chosen path as a name relative to the data folder.
    m_file->setText(fromServer(settings::relativeName(m_engine.dataDir(), chosen)));
    m_editor->setPlainText(settings::readScript(chosen).value_or(QString()));
    m_onDisk = m_editor->toPlainText();
}

void ScriptEditorPage::newScript()
{
    const QString chosen = m_files.save(this, scriptFolder());
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    // Choosing an existing file asks first; declining leaves the page unchanged. Nothing is
    // written here.
    if (info.exists() && !m_engine.prompter().yesNo("Are you sure you want to overwrite " + toServer(info.fileName())))
        return;
    m_file->setText(fromServer(settings::relativeName(m_engine.dataDir(), chosen)));
    m_editor->clear();
    // None, so the next silent save writes the empty script and creates the file.
    m_onDisk.reset();
}

void ScriptEditorPage::insertCommand()
{
    const QString text = m_commands->currentText();
    // An empty command field inserts nothing.
    if (text.isEmpty())
        return;
    // Inserted at the caret; focus then returns to the editor so typing continues there.
    m_editor->insertPlainText(text);
    m_editor->setFocus();
}

void ScriptEditorPage::showScriptHelp()
{
    m_assist->showReference();
}

} // namespace morva
