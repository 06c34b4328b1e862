/*
 * Builds the tabbed configuration dialog, fills every page from the engine's settings values for
 * one server and, on OK, writes the pages back and asks the engine to apply them. prepare()
 * records that server's index in m_server, and hasChanged() and takeBack() read the values for
 * that recorded index, not for whichever server is current later. accept() saves the editor's
 * script first, then closes the dialog, applies the values and writes the configuration file only
 * when the engine accepted them. The Timers page keeps a reference to m_files, so a chooser set
 * later with setFileChooser reaches it.
 */
#include "gui/settings/settings_dialog.h"

#include "gui/settings/about_page.h"
#include "gui/settings/events_page.h"
#include "gui/settings/general_page.h"
#include "gui/settings/history_page.h"
#include "gui/settings/irc_settings_page.h"
#include "gui/settings/script_assist.h"
#include "gui/settings/script_editor_page.h"
#include "gui/settings/timers_page.h"
#include "gui/settings/web_page.h"
#include "gui/text_codec.h"
#include "irc/irc_relay.h"
#include "root/config_file.h"
#include "root/engine.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace morva {

SettingsDialog::SettingsDialog(Engine& engine, QWidget* parent)
    : QDialog(parent)
    , m_engine(engine)
{
    setObjectName(QStringLiteral("TSettings1"));
    m_pages = new QTabWidget(this);
    m_general = new GeneralPage(m_pages);
    m_irc = new IrcSettingsPage(m_pages);
    m_web = new WebPage(engine.dataDir(), m_files, m_pages);
    m_events = new EventsPage(engine, m_files, m_pages);
    m_timers = new TimersPage(engine, m_files, m_pages);
    m_editor = new ScriptEditorPage(engine, m_files, m_pages);
    m_history = new HistoryPage(engine, m_pages);
    m_about = new AboutPage(m_pages);
    // Tabs are added in the order of the Page enum, so an enum value passed to prepare() or
    // openFor() is the tab index.
    m_pages->addTab(m_general, tr("General"));
    m_pages->addTab(m_irc, tr("IRC"));
    m_pages->addTab(m_web, tr("Web"));
    m_pages->addTab(m_events, tr("Events"));
    m_pages->addTab(m_timers, tr("Timers"));
    m_pages->addTab(m_editor, tr("Script Editor"));
    m_pages->addTab(m_history, tr("History"));
    m_pages->addTab(m_about, tr("About"));

    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_about->setFocusTarget(m_ok);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_pages, 1);
    column->addLayout(buttons);
    resize(580, 560); // room for every page's tab

    connect(m_ok, &QPushButton::clicked, this, &SettingsDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &SettingsDialog::reject);
    connect(m_general, &GeneralPage::updateCheckRequested, this, &SettingsDialog::updateCheckRequested);
    // Shared by the Events and Timers pages: the file goes into the script editor and that tab is
    // brought to the front.
    auto showScript = [this](const QByteArray& file) {
        m_editor->openScript(file);
        m_pages->setCurrentWidget(m_editor);
    };
    connect(m_events, &EventsPage::editScriptRequested, this, showScript);
    // A script attached to an event on the Events page is written for that event, whatever its name.
    m_editor->assist()->setEventOfFile([this](const QString& file) { return m_events->eventOfScript(file); });
    connect(m_timers, &TimersPage::editScriptRequested, this, showScript);
    // engine.irc() may be null, and then no live locking happens; prepare() still sets the initial
    // lock from the channel's connection state.
    if (IrcRelay* relay = engine.irc())
        connect(relay, &IrcRelay::fieldsLocked, m_irc, &IrcSettingsPage::setLocked);
}

SettingsDialog::~SettingsDialog() = default;

// Tabs whose widget is not a SettingsPage are left out, so the list follows tab order but may be
// shorter than the tab count.
QList<SettingsPage*> SettingsDialog::settingsPages() const
{
    QList<SettingsPage*> pages;
    for (int i = 0; i < m_pages->count(); ++i)
        if (auto* page = qobject_cast<SettingsPage*>(m_pages->widget(i)))
            pages.append(page);
    return pages;
}

void SettingsDialog::prepare(int page)
{
    // Every later read and write of this opening uses this index, even if the engine's current
    // server changes while the dialog is open.
    m_server = m_engine.servers().current();
    const SettingsValues values = m_engine.settingsValues(m_server);
    setWindowTitle(QStringLiteral("Configuration of ") + fromServer(values.TabName));
    const ChannelLink* channel = m_engine.channel();
    m_irc->setLocked(channel && channel->isConnected());
    for (SettingsPage* p : settingsPages())
        p->load(values);
    // An out-of-range page, including the default -1, leaves the tab that was last shown.
    if (page >= 0 && page < m_pages->count())
        m_pages->setCurrentIndex(page);
}

bool SettingsDialog::hasChanged() const
{
    // Compared against the engine's values as they are now, not against a copy taken when
    // prepare() ran.
    const SettingsValues values = m_engine.settingsValues(m_server);
    for (const SettingsPage* p : settingsPages())
        if (p->hasChanged(values))
            return true;
    return false;
}

int SettingsDialog::openFor(int page)
{
    // Without a valid current server the dialog is neither filled nor shown, and the caller gets
    // Rejected.
    if (!m_engine.servers().valid(m_engine.servers().current()))
        return QDialog::Rejected;
    prepare(page);
    return exec();
}

void SettingsDialog::accept()
{
    // A script that could not be written keeps the dialog open, so its text is not lost.
    if (!m_editor->saveScript(true))
        return;
    // The dialog is closed with Accepted before the values are applied, so a refusal reported by
    // takeBack() does not reopen it; applied() is emitted either way.
    QDialog::accept();
    const bool complete = takeBack();
    if (complete) {
        Q_EMIT aboutToSave();
        SaveConfig(m_engine, ConfigPath(m_engine));
    }
    Q_EMIT applied();
}

// Starts from the engine's current values, so any field no page writes keeps its value; each page
// writes its part in tab order, and the engine either applies the whole or returns a message,
// which is shown as an error.
bool SettingsDialog::takeBack()
{
    if (!m_engine.servers().valid(m_server))
        return false;
    SettingsValues values = m_engine.settingsValues(m_server);
    for (const SettingsPage* p : settingsPages())
        p->save(values);
    if (const auto refused = m_engine.applySettings(m_server, values)) {
        m_engine.prompter().message(Prompter::Kind::Error, *refused);
        return false;
    }
    return true;
}

} // namespace morva
