#include "gui/player_list_view.h"

#include "core/refresh_view.h"
#include "core/server_dialect.h"
#include "core/server_table.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <iterator>
#include <utility>

namespace morva {

namespace {

struct ColumnSpec {
    const char* caption;
    int width;
};
constexpr ColumnSpec Columns[RefreshView::ExtendedColumnCount] = {
    {"#", 20},    {"Player Name", 145}, {"Score", 45}, {"Deaths", 46}, {"Ratio", 45},
    {"Ping", 40}, {"Team", 65},         {"IP", 120},   {"Caps", 40},   {"HWID", 95},
};

// Narrower than these a column's text can no longer be read; "Team" may be closed entirely.
constexpr int MinimumWidths[] = {20, 100, 40, 40, 38, 35, 0, 80};

const QColor Green(0, 128, 0), Olive(128, 128, 0), Red(255, 0, 0), Blue(0, 0, 255), Grey(128, 128, 128);

} // namespace

PlayerListView::PlayerListView(Engine& engine, PlayerActions& actions, QWidget* parent)
    : QTableWidget(0, RefreshView::ExtendedColumnCount, parent)
    , m_engine(engine)
    , m_view(engine.refreshView())
    , m_actions(actions)
{
    QStringList captions;
    for (const ColumnSpec& c : Columns)
        captions << QString::fromLatin1(c.caption);
    setHorizontalHeaderLabels(captions);
    for (int i = 0; i < RefreshView::ExtendedColumnCount; ++i)
        setColumnWidth(i, Columns[i].width);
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
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { m_view.columnClicked(c); });
    connect(&m_view, &RefreshView::changed, this, &PlayerListView::rebuild);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_rebuilding)
            return;
        m_selected = playerAtSelectedRow();
        m_menuPlayer = m_selected;
        offerActions();
    });
    buildMenu();
    rebuild();
}

QColor PlayerListView::pingColour(const QByteArray& ping)
{
    const int v = ping.toInt();
    return v < 100 ? Green : (v < 300 ? Olive : Red);
}

QColor PlayerListView::teamColour(const QByteArray& team)
{
    if (team == "Alpha")
        return Red;
    if (team == "Bravo")
        return Blue;
    if (team == "Charlie")
        return Olive;
    if (team == "Delta")
        return Green;
    if (team == "Spectator")
        return Grey;
    return Qt::black;
}

void PlayerListView::rebuild()
{
    const auto& rows = m_view.rows();
    m_rebuilding = true;
    setUpdatesEnabled(false);
    setRowCount(int(rows.size()));
    int reselect = -1;
    for (int r = 0; r < rows.size(); ++r) {
        const auto& cells = rows[r].cells;
        for (int c = 0; c < RefreshView::ExtendedColumnCount; ++c) {
            QTableWidgetItem* it = item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                setItem(r, c, it);
            }
            it->setText(fromServer(rows[r].cell(c)));
            QColor colour = Qt::black;
            if (c == RefreshView::ColPing)
                colour = pingColour(cells[size_t(c)]);
            else if (c == RefreshView::ColTeam)
                colour = teamColour(cells[size_t(c)]);
            it->setForeground(colour);
        }
        if (!m_selected.number.isEmpty() && cells[RefreshView::ColNum] == m_selected.number &&
            cells[RefreshView::ColName] == m_selected.name)
            reselect = r;
    }
    if (reselect >= 0) {
        selectRow(reselect);
        m_selected.ip = rows[reselect].cells[RefreshView::ColIP];
    } else {
        clearSelection();
        m_selected = {};
    }
    for (QAction* a : std::as_const(m_teamActions))
        a->setVisible(m_view.teamMode());
    setColumnHidden(RefreshView::ColCaps, !m_view.extendedColumns());
    setColumnHidden(RefreshView::ColHwid, !m_view.extendedColumns());
    setUpdatesEnabled(true);
    m_rebuilding = false;
}

QList<QByteArray> PlayerListView::displayedNames() const
{
    QList<QByteArray> names;
    for (const auto& r : m_view.rows())
        names.append(r.cells[RefreshView::ColName]);
    return names;
}

bool PlayerListView::hasSelectedPlayer() const
{
    return !m_selected.number.isEmpty();
}

PlayerActions::Player PlayerListView::selectedPlayer() const
{
    return m_selected;
}

bool PlayerListView::isListed(const PlayerActions::Player& p) const
{
    if (p.number.isEmpty())
        return false;
    for (const auto& r : m_view.rows())
        if (r.cells[RefreshView::ColNum] == p.number && r.cells[RefreshView::ColName] == p.name)
            return true;
    return false;
}

PlayerActions::Player PlayerListView::playerAtSelectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    if (ranges.isEmpty())
        return {};
    const int r = ranges.first().topRow();
    const auto& rows = m_view.rows();
    if (r < 0 || r >= rows.size())
        return {};
    const auto& cells = rows[r].cells;
    return {cells[RefreshView::ColNum], cells[RefreshView::ColName], cells[RefreshView::ColIP]};
}

const ServerDialect& PlayerListView::currentDialect() const
{
    const ServerTable& servers = m_engine.servers();
    return servers.valid(servers.current()) ? servers.at(servers.current()).connection().dialect()
                                            : ServerDialect::classic();
}

template <typename F>
void PlayerListView::addPlayerAction(QMenu* menu, const QString& text, PlayerActions::Action kind, F act)
{
    QAction* a = menu->addAction(text);
    m_offered.append({a, kind});
    connect(a, &QAction::triggered, this, [this, act, kind] {
        // The menu acts on the player it was opened on, never on whoever took that row since.
        const PlayerActions::Player p = m_menuPlayer;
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
        const bool byMode = !m_teamActions.contains(action) || m_view.teamMode(); // Alpha .. Delta
        action->setVisible(byMode && PlayerActions::offers(kind, m_menuPlayer, dialect));
    }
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
    connect(m_menu, &QMenu::aboutToShow, this, &PlayerListView::offerActions);
    PlayerActions& a = m_actions;
    using P = PlayerActions::Player;
    using A = PlayerActions::Action;
    addPlayerAction(m_menu, tr("Kick"), A::Kick, [&a](const P& p) { a.kick(p); });
    QMenu* ban = m_menu->addMenu(tr("Ban"));
    addPlayerAction(ban, tr("Name"), A::BanName, [&a](const P& p) { a.banName(p); });
    addPlayerAction(ban, tr("IP"), A::BanIp, [&a](const P& p) { a.banIp(p); });
    addPlayerAction(ban, tr("Timed IP"), A::BanTimedIp, [&a](const P& p) { a.banTimedIp(p); });
    QMenu* admin = m_menu->addMenu(tr("Admin"));
    addPlayerAction(admin, tr("Add"), A::AdminAdd, [&a](const P& p) { a.adminAdd(p); });
    addPlayerAction(admin, tr("Remove"), A::AdminRemove, [&a](const P& p) { a.adminRemove(p); });
    QMenu* move = m_menu->addMenu(tr("Move to team ->"));
    const char* teams[] = {"None", "Alpha", "Bravo", "Charlie", "Delta", "Spectator"};
    for (int t : {1, 2, 3, 4, 0, 5}) { // the four teams first, then "None" and "Spectator"
        addPlayerAction(move, QString::fromLatin1(teams[t]), A::MoveToTeam,
                        [&a, t](const P& p) { a.moveToTeam(p, t); });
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
    addPlayerAction(m_menu, tr("History..."), A::History, [this](const P& p) { Q_EMIT historyRequested(p); });
}

void PlayerListView::mousePressEvent(QMouseEvent* e)
{
    QTableWidget::mousePressEvent(e);
    if (e->button() != Qt::RightButton)
        return;
    const int r = rowAt(e->position().toPoint().y());
    if (r < 0)
        return;
    selectRow(r);
    m_menuPlayer = m_selected;
    offerActions();
    m_menu->popup(e->globalPosition().toPoint());
}

void PlayerListView::keyPressEvent(QKeyEvent* e)
{
    if (e->text() == QLatin1String("i") && e->modifiers() == Qt::NoModifier) {
        Q_EMIT infoKeyPressed();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

} // namespace morva
