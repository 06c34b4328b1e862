#pragma once

#include "admin/player_actions.h"

#include <QTableWidget>

#include <utility>

class QMenu;
class QAction;

namespace morva {

class Engine;
class RefreshView;
class ServerDialect;

// The current server's players: eight columns in the engine's order, coloured pings and teams, sorted by
// the engine's comparison when a header is clicked, with the player menu on a right click.
class PlayerListView final : public QTableWidget {
    Q_OBJECT
public:
    PlayerListView(Engine& engine, PlayerActions& actions, QWidget* parent = nullptr);

    // The names in displayed order (name completion walks them).
    QList<QByteArray> displayedNames() const;
    // The player the operator selected, followed by number and name through refreshes and re-sorting;
    // empty number when none is selected or that player has left.
    PlayerActions::Player selectedPlayer() const;
    bool hasSelectedPlayer() const;
    // Whether the last refresh still lists this player (same number and name).
    bool isListed(const PlayerActions::Player& p) const;
    QMenu* playerMenu() const { return m_menu; }
    // The menu's team items that follow the game mode (Alpha .. Delta).
    QList<QAction*> teamActions() const { return m_teamActions; }

    static QColor pingColour(const QByteArray& ping);
    static QColor teamColour(const QByteArray& team);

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

private:
    void rebuild();
    PlayerActions::Player playerAtSelectedRow() const;
    void buildMenu();
    template <typename F> void addPlayerAction(QMenu* menu, const QString& text, PlayerActions::Action kind, F act);
    void offerActions();
    const ServerDialect& currentDialect() const;

    Engine& m_engine;
    RefreshView& m_view;
    PlayerActions& m_actions;
    QMenu* m_menu = nullptr;
    QList<QAction*> m_teamActions;
    QList<std::pair<QAction*, PlayerActions::Action>> m_offered;
    PlayerActions::Player m_selected;   // what the operator chose, not what now stands in its row
    PlayerActions::Player m_menuPlayer; // the operator's last choice, kept when that player leaves
    bool m_rebuilding = false;
};

} // namespace morva
