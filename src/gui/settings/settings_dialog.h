#pragma once

#include "gui/settings/settings_support.h"

#include <QDialog>

class QPushButton;
class QTabWidget;

namespace morva {

class AboutPage;
class Engine;
class EventsPage;
class GeneralPage;
class HistoryPage;
class SettingsPage;
class IrcSettingsPage;
class ScriptEditorPage;
class TimersPage;
class WebPage;

// The configuration dialog (TSettings1): "General", "IRC", "Web", "Events", "Timers", "Script Editor",
// "History" and "About". Made once and reused; each opening fills it from the configuration and the current server.
// "OK" saves the script in the editor (silently), takes everything back for the server it was opened
// for and saves morva.ini; "Cancel", Escape and closing discard the edits (the Timers page acts on
// the timers at once and has nothing to discard).
class SettingsDialog final : public QDialog {
    Q_OBJECT
public:
    enum Page { GeneralTab = 0, IrcTab, WebTab, EventsTab, TimersTab, ScriptEditorTab, HistoryTab, AboutTab };

    explicit SettingsDialog(Engine& engine, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Fills every page for the current server and shows `page`, or the page last shown when -1.
    void prepare(int page = -1);
    // prepare() and the modal run; returns the dialog's result.
    int openFor(int page = -1);

    // Replaces the file dialogs (tests answer them without blocking).
    void setFileChooser(settings::FileChooser chooser) { m_files = std::move(chooser); }

    int server() const { return m_server; }
    QTabWidget* pages() const { return m_pages; }
    GeneralPage* generalPage() const { return m_general; }
    IrcSettingsPage* ircPage() const { return m_irc; }
    WebPage* webPage() const { return m_web; }
    EventsPage* eventsPage() const { return m_events; }
    TimersPage* timersPage() const { return m_timers; }
    ScriptEditorPage* scriptEditorPage() const { return m_editor; }
    HistoryPage* historyPage() const { return m_history; }
    AboutPage* aboutPage() const { return m_about; }
    // Every page, each on the one page interface.
    QList<SettingsPage*> settingsPages() const;
    // Whether any page shows something other than the engine's values.
    bool hasChanged() const;
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    // "OK".
    void accept() override;

Q_SIGNALS:
    // "check updates now" on the General page.
    void updateCheckRequested();
    // Just before "OK" saves morva.ini: the window puts its bounds into the configuration.
    void aboutToSave();
    // After "OK" has taken the values back (also when it stopped at a bad number).
    void applied();

private:
    bool takeBack();

    Engine& m_engine;
    settings::FileChooser m_files = settings::FileChooser::dialogs();
    QTabWidget* m_pages = nullptr;
    GeneralPage* m_general = nullptr;
    IrcSettingsPage* m_irc = nullptr;
    WebPage* m_web = nullptr;
    EventsPage* m_events = nullptr;
    TimersPage* m_timers = nullptr;
    ScriptEditorPage* m_editor = nullptr;
    HistoryPage* m_history = nullptr;
    AboutPage* m_about = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_server = 0;
};

} // namespace morva
