#pragma once

#include "admin/player_actions.h"

#include <QTableWidget>

class QMenu;
class QAction;

namespace morva {

class Engine;
class RefreshView;

// The current server's players: eight columns in the engine's order, coloured pings and teams, sorted by
// the engine's comparison when a header is clicked, with the player menu on a right click.
class PlayerListView final : public QTableWidget {
    Q_OBJECT
public:
    PlayerListView(Engine& engine, PlayerActions& actions, QWidget* parent = nullptr);

    // The names in displayed order (name completion walks them).
    QList<QByteArray> displayedNames() const;
    // The selected row as the actions need it; empty number when none is selected.
    PlayerActions::Player selectedPlayer() const;
    bool hasSelectedPlayer() const;
    QMenu* playerMenu() const { return m_menu; }
    // The menu's team items that follow the game mode (Alpha .. Delta).
    QList<QAction*> teamActions() const { return m_teamActions; }

    static QColor pingColour(const QByteArray& ping);
    static QColor teamColour(const QByteArray& team);

Q_SIGNALS:
    // The hot key "i" (the info box's extra lines) pressed here.
    void infoKeyPressed();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void rebuild();
    void buildMenu();
    template <typename F> void addPlayerAction(QMenu* menu, const QString& text, F act);

    Engine& m_engine;
    RefreshView& m_view;
    PlayerActions& m_actions;
    QMenu* m_menu = nullptr;
    QList<QAction*> m_teamActions;
};

} // namespace morva
