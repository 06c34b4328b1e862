#pragma once

#include "core/refresh_view.h"

#include <QAbstractTableModel>
#include <QList>

#include <functional>

namespace morva {

// The current server's players as an item model, for every front end: the refresh view's rows in its
// order and sort, pinned players (watched ones) first, one column per refresh view column. A refresh
// changes rows in place, inserts newcomers, removes leavers and moves rows on a re-sort, so a
// persistent index (and a view's selection) stays on the same player, known by number and name, and
// is invalid once that player left.
class PlayerListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        // The cell's text colour as 0xRRGGBB: pings and teams by value, everything else black.
        ColourRole = Qt::UserRole + 1,
        // The player of the row, whatever the column: number, name as shown, and address texts.
        NumberRole,
        NameRole,
        AddressRole,
    };

    explicit PlayerListModel(RefreshView& view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Sorts by the refresh view's rules (spectators last, ties broken by the next column) and keeps
    // that order for the following refreshes, as a header click does.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // A click on a column's header: that column again reverses the direction, another keeps it.
    void headerClicked(int column);
    // Whether the shown packet carries caps and HWIDs; without them those columns stay empty.
    bool extendedColumns() const { return m_view.extendedColumns(); }
    // The move menu's team entries apply (a mode with teams).
    bool teamMode() const { return m_view.teamMode(); }

    const RefreshView::Row& row(int r) const { return m_rows.at(r); }
    // The row of the player with this number and name, -1 when not listed.
    int rowOf(const QByteArray& number, const QByteArray& name) const;
    // The names in displayed order.
    QList<QByteArray> names() const;
    // True while a refresh is being applied: the selection changes a view sees meanwhile are the
    // list's own, not the operator's.
    bool applying() const { return m_applying; }

    // Which rows come first (the root asks the watchlist); each part keeps the refresh view's order.
    // Null: the view's order alone. Setting it re-sorts at once.
    using Pinned = std::function<bool(const RefreshView::Row&)>;
    void setPinned(Pinned pinned);
    // What the predicate says may have changed (the watchlist changed): the rows are sorted again.
    void pinnedChanged() { apply(); }

    // Text colours, 0xRRGGBB.
    static int pingColour(const QByteArray& ping);
    static int teamColour(const QByteArray& team);

Q_SIGNALS:
    // The refresh view changed and the rows follow it: extendedColumns() and teamMode() may differ too.
    void refreshed();

private:
    void apply();
    void removeLeavers(QList<int>& target);
    void reorder(const QList<int>& target);
    void insertNewcomers(const QList<RefreshView::Row>& rows, const QList<bool>& known);
    void updateCells(const QList<RefreshView::Row>& rows);

    RefreshView& m_view;
    Pinned m_pinned;
    QList<RefreshView::Row> m_rows;
    bool m_applying = false;
};

} // namespace morva
