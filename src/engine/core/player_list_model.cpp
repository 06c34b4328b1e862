/*
 * Mirrors the refresh view's rows as a flat Qt table model whose views keep their selection across
 * refreshes. Each changed() of the view runs apply(), which can move pinned rows first, matches
 * present rows to new ones by number and name, then removes leavers, moves the rest, inserts
 * newcomers and updates changed cells, each step with its own model signals. sort() and
 * headerClicked() only set the view's sort; the changed() that follows comes back through apply().
 */
#include "core/player_list_model.h"

#include "core/text_codec.h"

#include <algorithm>
#include <numeric>

namespace morva {

namespace {

using Row = RefreshView::Row;

constexpr const char* Captions[RefreshView::ExtendedColumnCount] = {
    "#", "Player Name", "Score", "Deaths", "Ratio", "Ping", "Team", "IP", "Caps", "HWID",
};

constexpr int Black = 0x000000, Green = 0x008000, Olive = 0x808000, Red = 0xff0000, Blue = 0x0000ff, Grey = 0x808080;

// A player is known by number and name: a number given to a newcomer is another player.
bool samePlayer(const Row& a, const Row& b)
{
    return a.cells[RefreshView::ColNum] == b.cells[RefreshView::ColNum] &&
           a.cells[RefreshView::ColName] == b.cells[RefreshView::ColName];
}

// Whether a matched row needs a dataChanged: any cell, or the caps or HWID text, differs.
bool sameCells(const Row& a, const Row& b)
{
    return a.cells == b.cells && a.caps == b.caps && a.hwid == b.hwid;
}

} // namespace

PlayerListModel::PlayerListModel(RefreshView& view, QObject* parent)
    : QAbstractTableModel(parent)
    , m_view(view)
{
    connect(&view, &RefreshView::changed, this, &PlayerListModel::apply);
    apply();
}

int PlayerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PlayerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RefreshView::ExtendedColumnCount;
}

Qt::ItemFlags PlayerListModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant PlayerListModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes of another model or with a parent, so index.row() is a valid place in
    // m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& r = m_rows.at(index.row());
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // Cell text is kept as the server's bytes and converted for display here; the player roles
        // below hand out the raw bytes.
        return fromServer(r.cell(c));
    case ColourRole:
        if (c == RefreshView::ColPing)
            return pingColour(r.cells[RefreshView::ColPing]);
        if (c == RefreshView::ColTeam)
            return teamColour(r.cells[RefreshView::ColTeam]);
        return Black;
    case NumberRole:
        return r.cells[RefreshView::ColNum];
    case NameRole:
        return r.cells[RefreshView::ColName];
    case AddressRole:
        return r.cells[RefreshView::ColIP];
    default:
        return {};
    }
}

QVariant PlayerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= RefreshView::ExtendedColumnCount)
        return {};
    return QString::fromLatin1(Captions[section]);
}

void PlayerListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= RefreshView::ExtendedColumnCount)
        return;
    // Qt's ascending maps to direction 1 and descending to -1; sortRows() then emits changed(),
    // which re-runs apply() and moves the rows here.
    m_view.setSort(column, order == Qt::AscendingOrder ? 1 : -1);
    m_view.sortRows();
}

void PlayerListModel::headerClicked(int column)
{
    m_view.columnClicked(column);
}

int PlayerListModel::rowOf(const QByteArray& number, const QByteArray& name) const
{
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].cells[RefreshView::ColNum] == number && m_rows[r].cells[RefreshView::ColName] == name)
            return r;
    return -1;
}

QList<QByteArray> PlayerListModel::names() const
{
    QList<QByteArray> out;
    out.reserve(m_rows.size());
    for (const Row& r : m_rows)
        out.append(r.cells[RefreshView::ColName]);
    return out;
}

int PlayerListModel::pingColour(const QByteArray& ping)
{
    // toInt() gives 0 for non-numeric text, so such a ping shows green. Example: "150" is not
    // below 100 but is below 300, so olive.
    const int v = ping.toInt();
    return v < 100 ? Green : (v < 300 ? Olive : Red);
}

int PlayerListModel::teamColour(const QByteArray& team)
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
    return Black;
}

// ---- following the refresh view -----------------------------------------------------------------

// Brings the rows to the refresh view's in four steps, each told to the views as it happens: leavers
// removed, the remaining players moved into their new order, newcomers inserted where they now stand,
// changed cells updated. A player listed twice (a server's fault) is matched once per listing.
void PlayerListModel::setPinned(Pinned pinned)
{
    m_pinned = std::move(pinned);
    apply();
}

void PlayerListModel::apply()
{
    QList<Row> pinnedFirst;
    // A copy is made only when at least one row is pinned; stable_partition then puts pinned rows
    // first while each part keeps the view's order.
    if (m_pinned && std::any_of(m_view.rows().cbegin(), m_view.rows().cend(), m_pinned)) {
        pinnedFirst = m_view.rows();
        std::stable_partition(pinnedFirst.begin(), pinnedFirst.end(), m_pinned);
    }
    const QList<Row>& rows = pinnedFirst.isEmpty() ? m_view.rows() : pinnedFirst;
    // Set for the whole apply, so selection changes caused by the signals below can be told apart
    // from the operator's.
    m_applying = true;
    bool samePlayers = rows.size() == m_rows.size();
    for (qsizetype i = 0; samePlayers && i < rows.size(); ++i)
        samePlayers = samePlayer(rows[i], m_rows[i]);
    if (!samePlayers) {
        QList<int> target(m_rows.size(), -1); // each present row's place in the new list
        QList<bool> known(rows.size(), false);
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            // The same place first: most refreshes keep the order.
            if (i < rows.size() && !known[i] && samePlayer(m_rows[i], rows[i])) {
                target[i] = int(i);
                known[i] = true;
                continue;
            }
            // A row that moved is found by scanning unclaimed places; if none matches, target
            // stays -1 and the row is a leaver. Example: present [A,B,C] and new [B,D,A] give
            // target [2,0,-1] and known [true,false,true].
            for (qsizetype j = 0; j < rows.size(); ++j) {
                if (!known[j] && samePlayer(m_rows[i], rows[j])) {
                    target[i] = int(j);
                    known[j] = true;
                    break;
                }
            }
        }
        // The order matters: removal drops the -1 entries, so reorder sees only matched rows, and
        // insertion then fills the unclaimed places. In the example C is removed, [A,B] becomes
        // [B,A], and D is inserted at 1, giving [B,D,A].
        removeLeavers(target);
        reorder(target);
        insertNewcomers(rows, known);
    }
    // After the steps above m_rows holds the same players in the same places as rows, so the two
    // lists can be compared index by index.
    updateCells(rows);
    m_applying = false;
    Q_EMIT refreshed();
}

void PlayerListModel::removeLeavers(QList<int>& target)
{
    for (int last = int(target.size()) - 1; last >= 0; --last) {
        if (target[last] >= 0)
            continue;
        int first = last;
        while (first > 0 && target[first - 1] < 0)
            --first;
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        target.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
}

void PlayerListModel::reorder(const QList<int>& target)
{
    // Targets already ascending mean the rows are in their new order, and no layout signals are
    // sent.
    if (std::is_sorted(target.begin(), target.end()))
        return;
    QList<int> order(target.size()); // order[k]: the present row that goes to place k
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return target[a] < target[b]; });
    // place is the inverse of order: the new place of each present row, used to move persistent
    // indexes. Example: target [2,0] gives order [1,0] and place [1,0].
    QList<int> place(target.size());
    for (int k = 0; k < order.size(); ++k)
        place[order[k]] = k;

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<Row> moved;
    moved.reserve(m_rows.size());
    for (int k : std::as_const(order))
        moved.append(m_rows[k]);
    m_rows = std::move(moved);
    // Persistent indexes, and with them selections, are moved to the same player's new row before
    // layoutChanged.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(place[i.row()], i.column()));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PlayerListModel::insertNewcomers(const QList<Row>& rows, const QList<bool>& known)
{
    // Every place before j already holds its player, so a newcomer goes exactly where it stands.
    for (int j = 0; j < rows.size(); ++j) {
        if (known[j])
            continue;
        int last = j;
        while (last + 1 < rows.size() && !known[last + 1])
            ++last;
        beginInsertRows({}, j, last);
        for (int k = j; k <= last; ++k)
            m_rows.insert(k, rows[k]);
        endInsertRows();
        j = last;
    }
}

void PlayerListModel::updateCells(const QList<Row>& rows)
{
    // Each run of consecutive changed rows is copied and reported with one dataChanged spanning
    // all columns.
    for (int first = 0; first < m_rows.size(); ++first) {
        if (sameCells(m_rows[first], rows[first]))
            continue;
        int last = first;
        while (last + 1 < m_rows.size() && !sameCells(m_rows[last + 1], rows[last + 1]))
            ++last;
        for (int k = first; k <= last; ++k)
            m_rows[k] = rows[k];
        Q_EMIT dataChanged(index(first, 0), index(last, RefreshView::ExtendedColumnCount - 1));
        first = last;
    }
}

} // namespace morva
