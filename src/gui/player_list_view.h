#pragma once

#include "admin/player_actions.h"

#include <QTableView>

#include <utility>

class QMenu;
class QAction;

namespace morva {

class Engine;
class PlayerListModel;
class ServerDialect;

// The current server's players, shown from the engine's player list model: eight columns in the
// engine's order (caps and HWID too for OpenSoldat's packet), coloured pings and teams, sorted by the
// engine's comparison when a header is clicked, with the player menu on a right click. The selection is
// the model's persistent index, so it stays on the player chosen through refreshes and re-sorting.
class PlayerListView final : public QTableView {
    Q_OBJECT
public:
    PlayerListView(Engine& engine, PlayerActions& actions, QWidget* parent = nullptr);

    // The names in displayed order (name completion walks them).
    QList<QByteArray> displayedNames() const;
    // The player the operator selected, followed by number and name through refreshes and re-sorting;
    // empty number when none is selected or that player has left. The address is the row's current one.
    PlayerActions::Player selectedPlayer() const;
    bool hasSelectedPlayer() const;
    // Whether the last refresh still lists this player (same number and name).
    bool isListed(const PlayerActions::Player& p) const;
    QMenu* playerMenu() const { return m_menu; }
    // The menu's team items that follow the game mode (Alpha .. Delta).
    QList<QAction*> teamActions() const { return m_teamActions; }
    // "Ban everywhere..." in the Ban submenu: a MORVA ban through the engine's ban list.
    QAction* banEverywhereAction() const { return m_banEverywhere; }

    // The colour a cell's text is painted in, as the model gives it.
    static QColor textColour(const QModelIndex& index);

Q_SIGNALS:
    // The hot key "i" (the info box's extra lines) pressed here.
    void infoKeyPressed();
    // A menu action found its player gone; nothing was sent.
    void playerGone(const QByteArray& name);
    // "History..." in the player menu.
    void historyRequested(const morva::PlayerActions::Player& player);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void followModel();
    void buildMenu();
    template <typename F> void addPlayerAction(QMenu* menu, const QString& text, PlayerActions::Action kind, F act);
    void offerActions();
    void banEverywhere(const PlayerActions::Player& p);
    const ServerDialect& currentDialect() const;

    Engine& m_engine;
    PlayerListModel& m_model;
    PlayerActions& m_actions;
    QMenu* m_menu = nullptr;
    QList<QAction*> m_teamActions;
    QAction* m_banEverywhere = nullptr;
    QList<std::pair<QAction*, PlayerActions::Action>> m_offered;
    PlayerActions::Player m_menuPlayer; // the operator's last choice, kept when that player leaves
};

} // namespace morva
