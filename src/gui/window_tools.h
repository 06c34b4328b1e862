#pragma once

#include <QObject>

#include <memory>

namespace morva {

class AdminAlertNotifier;
class CommandBoxController;
class CommandBoxPerformer;
class FavouritesController;
class HistoryWindow;
class HotKeys;
class MainWindow;
class PlayersChartWindow;

// What the main window adds over its views for the administrator: the command box (performer, list,
// editing), the hot keys, the favourites on the connection bar and the desktop alert.
class WindowTools final : public QObject {
    Q_OBJECT
public:
    explicit WindowTools(MainWindow& window);
    ~WindowTools() override;

    CommandBoxPerformer& performer() { return *m_performer; }
    HotKeys* hotKeys() const { return m_hotKeys; }
    CommandBoxController* commandBox() const { return m_commandBox; }
    FavouritesController* favourites() const { return m_favourites; }
    // Null when the engine runs without automation.
    AdminAlertNotifier* alerts() const { return m_alerts; }
    // The history's search, player and audit views (Ctrl+F, "History..." in the player menu, the
    // tab bar's menu); null when the engine keeps no history.
    HistoryWindow* history() const { return m_history; }
    // "Players over time" for the current tab or every tab (the tab bar's menu); null without history.
    PlayersChartWindow* playersChart() const { return m_playersChart; }

    // The command box list and the Host drop-down from the engine (start-up loads them after the window
    // is made, so the first showing fills them).
    void fillFromEngine();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void addHistory();

    MainWindow& m_window;
    std::unique_ptr<CommandBoxPerformer> m_performer;
    HotKeys* m_hotKeys;
    CommandBoxController* m_commandBox;
    FavouritesController* m_favourites;
    AdminAlertNotifier* m_alerts = nullptr;
    HistoryWindow* m_history = nullptr;
    PlayersChartWindow* m_playersChart = nullptr;
    bool m_filled = false;
};

} // namespace morva
