#pragma once

#include <QObject>

class QMenu;

namespace morva {

class ConnectionBar;
class Engine;

// The favourites on the connection bar: their hosts fill the Host drop-down (item i is favourite i),
// picking one fills the current tab from it, and "Manage Favourites" opens the menu "Add Server",
// "Remove Server", "Update Data" over the engine's favourites file.
class FavouritesController final : public QObject {
    Q_OBJECT
public:
    FavouritesController(Engine& engine, ConnectionBar& bar);

    // Refills the Host drop-down from the engine's list, keeping the Host box's text.
    void fillHosts();

    void onHostChosen(int i);
    void addHostToFavourites();
    void removeSelectedFavourite();
    void updateSelectedFavourite();

    QMenu* menu() const { return m_menu; }

private:
    Engine& m_engine;
    ConnectionBar& m_bar;
    QMenu* m_menu;
};

} // namespace morva
