/*
 * Ties the connection bar to the engine's favourites and is owned by the bar, so it goes with it.
 * The Host drop-down is refilled from the engine's favourite hosts. Picking an item asks
 * PickFavourite for that index's fields and writes them into the bar. The Manage Favourites menu
 * passes the bar's current field bytes to AddFavourite, RemoveFavourite or UpdateFavourite, and
 * refills the drop-down only when the call returns true.
 */
#include "gui/favourites_controller.h"

#include "gui/connection_bar.h"
#include "gui/text_codec.h"
#include "root/engine.h"
#include "root/favourites.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace morva {

FavouritesController::FavouritesController(Engine& engine, ConnectionBar& bar)
    : QObject(&bar)
    , m_engine(engine)
    , m_bar(bar)
    , m_menu(new QMenu(&bar))
{
    connect(m_menu->addAction(tr("Add Server")), &QAction::triggered, this, &FavouritesController::addHostToFavourites);
    connect(m_menu->addAction(tr("Remove Server")), &QAction::triggered, this,
            &FavouritesController::removeSelectedFavourite);
    connect(m_menu->addAction(tr("Update Data")), &QAction::triggered, this,
            &FavouritesController::updateSelectedFavourite);
    connect(&bar, &ConnectionBar::favouritesRequested, this, [this] {
        QPushButton* b = m_bar.favouritesButton();
        // The menu pops up below the button, 25 px in from its left edge.
        m_menu->popup(b->mapToGlobal(QPoint(25, b->height())));
    });
    // activated fires only on a user's choice, not on the setCurrentIndex in fillHosts.
    connect(bar.host(), &QComboBox::activated, this, &FavouritesController::onHostChosen);
    fillHosts();
}

void FavouritesController::fillHosts()
{
    QComboBox* host = m_bar.host();
    const QString text = host->currentText();
    // Blocking stops clear and addItem from firing editTextChanged, which the bar would otherwise
    // write into the current server.
    const QSignalBlocker block(host);
    host->clear();
    for (const QByteArray& h : m_engine.config().Favourites.Hosts)
        host->addItem(fromServer(h));
    // Index -1 selects no item, so restoring the text does not leave the first favourite shown or
    // selected.
    host->setCurrentIndex(-1);
    host->setEditText(text);
}

void FavouritesController::onHostChosen(int i)
{
    const auto fields = PickFavourite(m_engine, i);
    // If PickFavourite returns no value for this index, the fields stay as they are.
    if (!fields)
        return;
    // These setters are not blocked, so each one fires the bar's change handler and the
    // favourite's values reach the current server.
    m_bar.host()->setEditText(fromServer(fields->host));
    m_bar.port()->setText(fromServer(fields->port));
    m_bar.password()->setText(fromServer(fields->pass));
}

void FavouritesController::addHostToFavourites()
{
    if (AddFavourite(m_engine, {m_bar.hostText(), m_bar.portText(), m_bar.passText()}))
        fillHosts();
}

void FavouritesController::removeSelectedFavourite()
{
    if (RemoveFavourite(m_engine, {m_bar.hostText(), m_bar.portText(), m_bar.passText()}))
        fillHosts();
}

void FavouritesController::updateSelectedFavourite()
{
    if (UpdateFavourite(m_engine, {m_bar.hostText(), m_bar.portText(), m_bar.passText()}))
        fillHosts();
}

} // namespace morva
