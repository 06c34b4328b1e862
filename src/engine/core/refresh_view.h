#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <array>

namespace morva {

class ServerTable;
struct RefreshImage;
struct TConfigGlobal;
class Server;

// The current server's refresh shown as data: the player list rows, the team rows, the summary and
// info texts and the move menu's team mode. The window renders it; the engine keeps it current.
// Numbers with decimals use "." whatever the locale, so the texts are the same on every machine.
class RefreshView final : public QObject {
    Q_OBJECT
public:
    // The classic columns, then caps and HWID, known from OpenSoldat's packet only (extendedColumns()).
    enum Column {
        ColNum,
        ColName,
        ColScore,
        ColDeaths,
        ColRatio,
        ColPing,
        ColTeam,
        ColIP,
        ColumnCount,
        ColCaps = ColumnCount,
        ColHwid,
        ExtendedColumnCount
    };

    struct Row {
        std::array<QByteArray, ColumnCount> cells; // "#", "Player Name", "Score", ... "IP"
        QByteArray caps{};                         // empty for a classic server
        QByteArray hwid{};
        // Any column's text, the extended ones included.
        const QByteArray& cell(int column) const
        {
            return column == ColCaps ? caps : column == ColHwid ? hwid : cells[size_t(column)];
        }
    };
    struct TeamRow {
        QByteArray score;   // empty when cleared
        QByteArray players; // empty when cleared
    };
    struct Info {
        QByteArray avgPing = "?", totalScore = "?", totalDeaths = "?";
        QByteArray map, mode, scoreLimit, timeLimit, timeLeft, players;
        QByteArray bots, spectators, respawn, friendlyFire, bonus, voting;
        QByteArray password; // "yes" / "no" when the server's packet says; empty when it cannot
    };

    RefreshView(ServerTable& servers, const TConfigGlobal& config, QObject* parent = nullptr);

    // Rows in displayed order; sorting reorders them.
    const QList<Row>& rows() const { return m_rows; }
    const std::array<TeamRow, 5>& teams() const { return m_teams; } // 1 Alpha .. 4 Delta
    const Info& info() const { return m_info; }
    bool teamMode() const { return m_teamMode; }
    // The shown packet carries caps and HWIDs: the list shows their columns.
    bool extendedColumns() const { return m_extended; }

    // Sort state, shared by every tab: column 0..9 and direction +1 / -1.
    int sortColumn() const { return m_sortColumn; }
    int sortDirection() const { return m_sortDirection; }
    // A header click: the current column reverses the direction; any click sorts at once.
    void columnClicked(int column);
    // Sets the state only (the Refresh button picks the name column without sorting).
    void setSort(int column, int direction);
    // Sorts the rows by the current state and tells the views.
    void sortRows();
    // The player list comparison: negative, zero or positive.
    static int compare(const Row& a, const Row& b, int column, int direction);

    // Builds or updates the views from the current server's image (nothing when it is not connected).
    void showRefresh();
    // The same for a given server's image, connected or not; its Bots and Spectators are recounted.
    void showServer(Server& server);
    // "Time left:" from the current server.
    void showTimeLeft();
    // One second of the countdown of the current server, then shows the time left.
    void countdownTick();
    // Shows the current server afresh: its players when connected, else the cleared labels.
    void followCurrent();
    // Empties the player list (tab switch, connect, disconnect).
    void clearPlayers();
    // The labels a disconnect or a switch to a disconnected tab clears; the player list is left to
    // clearPlayers(), and bots, spectators, respawn, friendly fire, bonus and voting keep their texts.
    void clearForDisconnected();

    static QByteArray timeText(qint32 ticks);
    static QByteArray teamName(quint8 team);
    static QByteArray modeName(quint8 gameType); // empty above 6
    static bool modeHasTeams(quint8 gameType);
    // The cells of entry e as the list shows them.
    static Row rowFor(const RefreshImage& image, int e);
    quint8 m_bots = 0; // counted while a packet is shown
    quint8 m_spectators = 0;
    // A name as the list shows it: every line feed removed.
    static QByteArray shownName(const QByteArray& name);

Q_SIGNALS:
    void changed();

private:
    struct Sums {
        double score = 0, deaths = 0, ping = 0;
        int count = 0;
    };
    void build(Server& s, Sums& sums, std::array<int, 6>& teamCount);
    void update(Server& s, Sums& sums, std::array<int, 6>& teamCount);
    void removeStaleRows(const Server& s);
    void sortQuietly();
    void fillTexts(const Server& s, const Sums& sums, const std::array<int, 6>& teamCount);

    ServerTable& m_servers;
    const TConfigGlobal& m_config;
    QList<Row> m_rows;
    std::array<TeamRow, 5> m_teams{};
    Info m_info;
    bool m_teamMode = false;
    bool m_extended = false;
    int m_sortColumn = 0;
    int m_sortDirection = -1;
};

} // namespace morva
