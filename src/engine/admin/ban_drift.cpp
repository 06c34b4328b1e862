// The ban list against a server's own: OpenSoldat's "/banlist" read from the console, the
// differences shown, and the server made to match.
#include "admin/ban_list.h"

#include "core/engine_core.h"
#include "core/send_origin.h"
#include "core/server_dialect.h"

#include <QSet>

namespace morva {

namespace {

// "(hh:mm:ss) text" -> "text".
QByteArray withoutTimePrefix(const QByteArray& line)
{
    // Checks only the shape, not the digits: "(12:34:56) Banned" has '(' at 0, ')' at 9, a space
    // at 10, and becomes "Banned".
    if (line.size() >= 11 && line[0] == '(' && line[9] == ')' && line[10] == ' ')
        return line.mid(11);
    return line;
}

// The tables' headers: "HWID            | Duration  | Reason", then "IP              | ...".
bool isHeader(const QByteArray& line, const char* first)
{
    const qsizetype bar = line.indexOf('|');
    // bar > 0 rejects a line that starts with '|'. Only the text before the first bar is compared,
    // so "HWID            | Duration" matches "HWID".
    return bar > 0 && line.left(bar).trimmed() == first;
}

} // namespace

bool BanList::compareWithServer(int tab, bool fix)
{
    // Returns false with no message for an invalid tab, and false with an answer when the server
    // cannot be asked.
    if (!m_engine.servers().valid(tab))
        return false;
    Server& s = m_engine.servers().at(tab);
    if (!s.connected()) {
        answer(tab, QStringLiteral("Drift: not connected"));
        return false;
    }
    if (s.connection().dialect().kind() != ServerDialect::Kind::OpenSoldat) {
        answer(tab, QStringLiteral("Drift: this server keeps no ban list MORVA can read (OpenSoldat's /banlist)"));
        return false;
    }
    TabState& state = tabState(tab);
    // 2 asks for a fix, 1 only for a report; taking the larger keeps a pending fix from being
    // downgraded by a later plain compare.
    state.driftPending = std::max(state.driftPending, fix ? 2 : 1);
    state.driftReady = false;
    // A capture left from an earlier request is dropped so two lists don't mix.
    state.driftLines.clear();
    if (!state.lineWatch) {
        const Server* self = &s;
        // Connected once per tab until finishDrift or a disconnect clears it; lines whose index no
        // longer names this same Server object are ignored.
        state.lineWatch =
            connect(&m_engine, &EngineCore::lineLogged, this, [this, self](int server, const QByteArray& line) {
                if (m_engine.servers().valid(server) && &m_engine.servers().at(server) == self)
                    onDriftLine(server, line);
            });
    }
    const SendOrigin origin("ban list");
    m_engine.sendToServer(tab, "/banlist");
    // The order matters: onPacket finishes the drift when the refresh answer arrives, which the
    // server sends after its /banlist output.
    m_engine.requestRefresh(tab);
    return true;
}

void BanList::onDriftLine(int tab, const QByteArray& logged)
{
    TabState& state = tabState(tab);
    // Console lines are ignored unless a compare is waiting.
    if (state.driftPending == 0)
        return;
    const QByteArray line = withoutTimePrefix(logged);
    if (isHeader(line, "HWID")) {
        // Each HWID header starts the capture afresh, so only the latest listing is kept.
        state.driftLines = {line};
        state.driftReady = false;
        return;
    }
    // Lines before the first HWID header are not part of the listing.
    if (state.driftLines.isEmpty())
        return;
    if (isHeader(line, "IP"))
        state.driftReady = true;
    // Only table rows and headers are kept, capped so a huge server list cannot grow the capture
    // without bound.
    if (line.contains('|') && state.driftLines.size() < 2 * MaxInForce + 4)
        state.driftLines.append(line);
}

void BanList::finishDrift(int tab)
{
    TabState& state = tabState(tab);
    // Read before driftPending is reset below.
    const bool fix = state.driftPending == 2;
    const QList<QByteArray> lines = std::exchange(state.driftLines, {});
    state.driftPending = 0;
    state.driftReady = false;
    // The watch is dropped here; the next compare connects a new one.
    QObject::disconnect(state.lineWatch);
    state.lineWatch = {};

    // What the server holds: "hwid:X" and "ip:X", lowered for comparing.
    QHash<QString, QString> there;
    QString section;
    for (const QByteArray& line : lines) {
        if (isHeader(line, "HWID")) {
            section = QStringLiteral("hwid:");
            continue;
        }
        if (isHeader(line, "IP")) {
            section = QStringLiteral("ip:");
            continue;
        }
        const QString value = QString::fromLatin1(line.left(line.indexOf('|')).trimmed());
        if (!value.isEmpty() && !section.isEmpty())
            there.insert((section + value).toLower(), value);
    }

    // What MORVA expects there: its bans in force on this server that the server can hold itself.
    QHash<QString, int> expected;
    for (int b = 0; b < m_bans.size(); ++b) {
        if (!holdsOn(m_bans[b], tab))
            continue;
        const auto parsed = parseModTarget(m_bans[b].target, false);
        const ModTarget* t = std::get_if<ModTarget>(&parsed);
        // Only single IPv4 addresses (/32) and HWIDs count, the two kinds placeServerBan can place
        // on a server.
        if (t && ((t->kind == ModTarget::Ip && t->prefix == 32) || t->kind == ModTarget::Hwid))
            expected.insert(writtenForm(*t).toLower(), b);
    }
    QStringList onlyHere;
    QList<int> toPlace;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!there.contains(it.key())) {
            onlyHere.append(m_bans[it.value()].target);
            toPlace.append(it.value());
        }
    }
    const QString where = QString::fromLatin1(endpoint(tab)) + QLatin1Char('\t');
    QStringList onlyThere;
    int others = 0;
    for (auto it = there.cbegin(); it != there.cend(); ++it) {
        if (expected.contains(it.key()))
            continue;
        // An entry counts as MORVA's leftover only if MORVA recorded lifting it on this endpoint;
        // all others are the server's own and only counted.
        if (m_liftedPlacements.contains(where + QStringLiteral("/unban ") + it.value()))
            onlyThere.append(it.key().left(it.key().indexOf(QLatin1Char(':')) + 1) + it.value());
        else
            ++others;
    }
    onlyHere.sort();
    onlyThere.sort();

    if (onlyHere.isEmpty() && onlyThere.isEmpty()) {
        answer(tab, QStringLiteral("Drift: the server's own ban list matches MORVA's (%1 of its entries are its own)")
                        .arg(others));
    } else {
        if (!onlyHere.isEmpty())
            answer(tab, QStringLiteral("Drift: banned here, not there: ") + onlyHere.join(QLatin1String(", ")));
        if (!onlyThere.isEmpty())
            answer(tab,
                   QStringLiteral("Drift: left there after MORVA lifted it: ") + onlyThere.join(QLatin1String(", ")));
        if (!fix)
            answer(tab,
                   QStringLiteral("Drift: /mdrift fix makes the server match (its own %1 other entries are left alone)")
                       .arg(others));
    }
    if (fix) {
        int placed = 0;
        for (int b : std::as_const(toPlace)) {
            // Placed again even where MORVA placed it once: the server's copy ran out or was lifted.
            ModEntry& e = m_bans[b];
            const QString prefix = where;
            // placeServerBan skips a ban whose key is already in `placed`, so this endpoint's old
            // keys are erased first. The prefix ends in a tab, so "host:80" does not match
            // "host:8080".
            e.placed.erase(std::remove_if(e.placed.begin(), e.placed.end(),
                                          [&](const QString& p) { return p.startsWith(prefix); }),
                           e.placed.end());
            if (placeServerBan(tab, e, {}, {})) {
                saveEntry(e);
                ++placed;
            }
        }
        const SendOrigin origin("ban list");
        int lifted = 0;
        for (const QString& t : std::as_const(onlyThere)) {
            // Everything after "hwid:" or "ip:" is the server's own value, which its /unban takes.
            const QString value = t.mid(t.indexOf(QLatin1Char(':')) + 1);
            if (m_engine.sendToServer(tab, "/unban " + value.toLatin1()))
                ++lifted;
        }
        answer(tab, QStringLiteral("Drift: fixed, %1 placed and %2 lifted on the server").arg(placed).arg(lifted));
    }
    // Emitted for reports and fixes alike, including when both lists are empty.
    Q_EMIT driftFound(tab, onlyThere, onlyHere);
}

} // namespace morva
