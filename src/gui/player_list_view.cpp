/*
 * Shows the engine's player list model as a read-only table with single-row selection and hangs
 * the player menu on it. The model's refreshed signal decides which columns and team items are
 * shown, and a header click is passed to the model for sorting. The operator's choice, taken from
 * a selection change or a right click, is kept in m_menuPlayer. Each server menu entry acts on
 * that copy only after checking that the server still offers the action and that the last refresh
 * still lists the player. Ban everywhere... works through the engine's ban list in a dialog rather
 * than through a server command.
 */
#include "gui/player_list_view.h"

#include "admin/ban_list.h"
#include "core/player_list_model.h"
#include "core/refresh_view.h"
#include "core/server_dialect.h"
#include "core/server_table.h"
#include "gui/ban_everywhere_dialog.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <iterator>
#include <utility>

namespace morva {

namespace {

// Starting width in pixels of each of the ExtendedColumnCount columns, in column order.
constexpr int Widths[RefreshView::ExtendedColumnCount] = {20, 145, 45, 46, 45, 40, 65, 120, 40, 95};

// Narrower than these a column's text can no longer be read; "Team" may be closed entirely.
constexpr int MinimumWidths[] = {20, 100, 40, 40, 38, 35, 0, 80};

// Paints each cell's text in the colour the model gives it.
class ColouredText final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->palette.setColor(QPalette::Text, PlayerListView::textColour(index));
    }
};

} // namespace

PlayerListView::PlayerListView(Engine& engine, PlayerActions& actions, QWidget* parent)
    : QTableView(parent)
    , m_engine(engine)
    , m_model(engine.playerList())
    , m_actions(actions)
{
    setModel(&m_model);
    setItemDelegate(new ColouredText(this));
    for (int i = 0; i < RefreshView::ExtendedColumnCount; ++i)
        setColumnWidth(i, Widths[i]);
    // The header's own minimum is zero so that the handler below can set one per column. With
    // MinimumWidths, dragging the second column to 80 snaps it back to 100, the seventh may close
    // to 0, and columns past the eighth stop at 20.
    horizontalHeader()->setMinimumSectionSize(0);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int c, int, int size) {
        const int least = c < int(std::size(MinimumWidths)) ? MinimumWidths[c] : 20;
        if (size < least)
            horizontalHeader()->resizeSection(c, least);
    });
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setMinimumHeight(100);
    QPalette p = palette();
    // The inactive colours copy the active ones, so the selected row stays highlighted when the
    // table loses focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { m_model.headerClicked(c); });
    // followModel runs after each refresh and once at the end of construction, so the columns
    // match the model from the first paint.
    connect(&m_model, &PlayerListModel::refreshed, this, &PlayerListView::followModel);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A refresh moving or removing the selected row is not the operator choosing again.
        if (m_model.applying())
            return;
        // The menu's target changes only here and on a right click; a refresh leaves it alone.
        m_menuPlayer = selectedPlayer();
        offerActions();
    });
    buildMenu();
    followModel();
}

QColor PlayerListView::textColour(const QModelIndex& index)
{
    // ColourRole carries an RGB value as an int; fromRgb ignores the alpha byte, so every colour
    // is opaque.
    return QColor::fromRgb(QRgb(index.data(PlayerListModel::ColourRole).toInt()));
}

void PlayerListView::followModel()
{
    // The caps and HWID columns appear only when the model has extended columns, and the four team
    // items appear only in team mode.
    for (QAction* a : std::as_const(m_teamActions))
        a->setVisible(m_model.teamMode());
    setColumnHidden(RefreshView::ColCaps, !m_model.extendedColumns());
    setColumnHidden(RefreshView::ColHwid, !m_model.extendedColumns());
}

QList<QByteArray> PlayerListView::displayedNames() const
{
    return m_model.names();
}

bool PlayerListView::hasSelectedPlayer() const
{
    return !selectedPlayer().number.isEmpty();
}

PlayerActions::Player PlayerListView::selectedPlayer() const
{
    // With single row selection, every selected cell lies on the one row, so the first cell is
    // enough; no selection gives an empty number.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {};
    const QModelIndex& i = selected.first();
    return {i.data(PlayerListModel::NumberRole).toByteArray(), i.data(PlayerListModel::NameRole).toByteArray(),
            i.data(PlayerListModel::AddressRole).toByteArray()};
}

bool PlayerListView::isListed(const PlayerActions::Player& p) const
{
    // A new player who took the same number under another name does not count as listed.
    return !p.number.isEmpty() && m_model.rowOf(p.number, p.name) >= 0;
}

const ServerDialect& PlayerListView::currentDialect() const
{
    const ServerTable& servers = m_engine.servers();
    // Without a valid current server, the classic dialect decides what is offered.
    return servers.valid(servers.current()) ? servers.at(servers.current()).connection().dialect()
                                            : ServerDialect::classic();
}

template <typename F>
void PlayerListView::addPlayerAction(QMenu* menu, const QString& text, PlayerActions::Action kind, F act)
{
    QAction* a = menu->addAction(text);
    // Recorded so that offerActions can show or hide this entry by its kind.
    m_offered.append({a, kind});
    connect(a, &QAction::triggered, this, [this, act, kind] {
        // The menu acts on the player it was opened on, never on whoever took that row since.
        const PlayerActions::Player p = m_menuPlayer;
        // Checked again at the click, against the dialect current at that moment rather than the
        // one the menu was filled for.
        if (p.number.isEmpty() || !PlayerActions::offers(kind, p, currentDialect()))
            return;
        if (!isListed(p)) {
            Q_EMIT playerGone(p.name);
            return;
        }
        act(p);
    });
}

// The engine says which entries apply to the player and the server; a submenu left without
// one is not shown either.
void PlayerListView::offerActions()
{
    const ServerDialect& dialect = currentDialect();
    for (const auto& [action, kind] : std::as_const(m_offered)) {
        // Alpha to Delta also need team mode, while every other entry depends on offers alone. A
        // team item offered for the player therefore stays hidden while the model is not in team
        // mode.
        const bool byMode = !m_teamActions.contains(action) || m_model.teamMode(); // Alpha .. Delta
        action->setVisible(byMode && PlayerActions::offers(kind, m_menuPlayer, dialect));
    }
    // A submenu entry is shown when at least one of its items is visible; Ban everywhere... is
    // never hidden here, so the Ban submenu always shows.
    for (QAction* entry : m_menu->actions()) {
        if (!entry->menu())
            continue;
        bool any = false;
        for (const QAction* a : entry->menu()->actions())
            any = any || a->isVisible();
        entry->setVisible(any);
    }
}

void PlayerListView::buildMenu()
{
    m_menu = new QMenu(this);
    // Also refreshed just before the menu shows, from the current m_menuPlayer and dialect.
    connect(m_menu, &QMenu::aboutToShow, this, &PlayerListView::offerActions);
    PlayerActions& a = m_actions;
    using P = PlayerActions::Player;
    using A = PlayerActions::Action;
    addPlayerAction(m_menu, tr("Kick"), A::Kick, [&a](const P& p) { a.kick(p); });
    QMenu* ban = m_menu->addMenu(tr("Ban"));
    addPlayerAction(ban, tr("Name"), A::BanName, [&a](const P& p) { a.banName(p); });
    addPlayerAction(ban, tr("IP"), A::BanIp, [&a](const P& p) { a.banIp(p); });
    addPlayerAction(ban, tr("Timed IP"), A::BanTimedIp, [&a](const P& p) { a.banTimedIp(p); });
    // Not a server's command: every kind of player may be banned by name, so it is always offered.
    ban->addSeparator();
    m_banEverywhere = ban->addAction(tr("Ban everywhere..."));
    // It skips the offers check but still refuses a player the last refresh no longer lists.
    connect(m_banEverywhere, &QAction::triggered, this, [this] {
        const PlayerActions::Player p = m_menuPlayer;
        if (p.number.isEmpty())
            return;
        if (!isListed(p)) {
            Q_EMIT playerGone(p.name);
            return;
        }
        banEverywhere(p);
    });
    QMenu* admin = m_menu->addMenu(tr("Admin"));
    addPlayerAction(admin, tr("Add"), A::AdminAdd, [&a](const P& p) { a.adminAdd(p); });
    addPlayerAction(admin, tr("Remove"), A::AdminRemove, [&a](const P& p) { a.adminRemove(p); });
    QMenu* move = m_menu->addMenu(tr("Move to team ->"));
    const char* teams[] = {"None", "Alpha", "Bravo", "Charlie", "Delta", "Spectator"};
    // t picks the caption and is also the team number passed to moveToTeam: Alpha sends 1, None
    // sends 0 and Spectator sends 5.
    for (int t : {1, 2, 3, 4, 0, 5}) { // the four teams first, then "None" and "Spectator"
        addPlayerAction(move, QString::fromLatin1(teams[t]), A::MoveToTeam,
                        [&a, t](const P& p) { a.moveToTeam(p, t); });
        // Only the four lettered teams follow the game mode; None and Spectator depend on offers
        // alone.
        if (t >= 1 && t <= 4)
            m_teamActions.append(move->actions().constLast());
    }
    addPlayerAction(m_menu, tr("Kill :)"), A::Kill, [&a](const P& p) { a.kill(p); });
    addPlayerAction(m_menu, tr("Private Message"), A::PrivateMessage, [&a](const P& p) { a.privateMessage(p); });
    QMenu* mute = m_menu->addMenu(tr("Global Mute"));
    addPlayerAction(mute, tr("Mute"), A::Mute, [&a](const P& p) { a.mute(p); });
    addPlayerAction(mute, tr("Unmute"), A::Unmute, [&a](const P& p) { a.unmute(p); });
    QMenu* copy = m_menu->addMenu(tr("Copy to Clipboard"));
    addPlayerAction(copy, tr("Player's Name"), A::CopyName,
                    [](const P& p) { QApplication::clipboard()->setText(fromServer(p.name)); });
    addPlayerAction(copy, tr("Player's IP"), A::CopyIp,
                    [](const P& p) { QApplication::clipboard()->setText(fromServer(p.ip)); });
    // History is only emitted here, for whoever is listening.
    addPlayerAction(m_menu, tr("History..."), A::History, [this](const P& p) { Q_EMIT historyRequested(p); });
}

// The player as the list shows them: a bot has no address to ban, a classic server no HWID.
void PlayerListView::banEverywhere(const PlayerActions::Player& p)
{
    // The ban list is one of the services, there once they run (the command line with it).
    if (!m_engine.commandLine())
        return;
    BanEverywhereDialog::Player who;
    who.name = fromServer(p.name);
    // A bot's address is left empty, so the dialog has no IP to ban for it.
    if (!p.ip.isEmpty() && !PlayerActions::isBot(p))
        who.ip = QString::fromLatin1(p.ip);
    // The HWID is read from the row's HWID cell only while the model has extended columns;
    // otherwise it stays empty.
    const int row = m_model.rowOf(p.number, p.name);
    if (row >= 0 && m_model.extendedColumns())
        who.hwid = m_model.index(row, RefreshView::ColHwid).data().toString().trimmed();
    auto* dialog = new BanEverywhereDialog(m_engine.banList(), who, this);
    dialog->setObjectName(QStringLiteral("BanEverywhereDialog"));
    // Deleted on close and opened window-modal through open(), so this call returns at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void PlayerListView::mousePressEvent(QMouseEvent* e)
{
    QTableView::mousePressEvent(e);
    if (e->button() != Qt::RightButton)
        return;
    // A right click below the last row finds no row and opens nothing.
    const int r = rowAt(e->position().toPoint().y());
    if (r < 0)
        return;
    // The row is selected before the menu opens, so the menu's target matches the highlighted row.
    selectRow(r);
    m_menuPlayer = selectedPlayer();
    offerActions();
    m_menu->popup(e->globalPosition().toPoint());
}

// A leaver's row takes the selection with it. The table would otherwise select the next row, another
// player, whom a hot key or the menu would then act on.
void PlayerListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() >= start && current.row() <= end)
        selectionModel()->clearCurrentIndex();
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void PlayerListView::keyPressEvent(QKeyEvent* e)
{
    // Only a plain lowercase i counts; with Shift or any other modifier the key goes on to the
    // table.
    if (e->text() == QLatin1String("i") && e->modifiers() == Qt::NoModifier) {
        Q_EMIT infoKeyPressed();
        return;
    }
    QTableView::keyPressEvent(e);
}

} // namespace morva
