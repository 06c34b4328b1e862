// The ban list's enforcement: joins and refreshes of every server checked against the index, the
// kick, the server's own ban placed and lifted again.
#include "admin/ban_list.h"

#include "admin/moderation_store.h"
#include "core/engine_core.h"
#include "core/send_origin.h"
#include "core/server_dialect.h"

namespace morva {

namespace {

// A server's list of players checked clean is cleared past this size (players come and go).
constexpr qsizetype MaxRemembered = 256;

bool isOpenSoldat(const Server& s)
{
    return s.connection().dialect().kind() == ServerDialect::Kind::OpenSoldat;
}

} // namespace

BanList::TabState& BanList::tabState(int tab)
{
    // Keyed by the Server object's address; operator[] creates an empty state on first use.
    return m_tabs[&m_engine.servers().at(tab)];
}

QByteArray BanList::endpoint(int tab) const
{
    const Server& s = m_engine.servers().at(tab);
    // "host:port", the prefix of every placement key, so bans follow a server's address rather
    // than its tab number.
    return s.connection().host() + ':' + QByteArray::number(s.connection().port());
}

bool BanList::holdsOn(const ModEntry& e, int tab) const
{
    // A ban with no groups holds on every server; otherwise it needs one group in common with the
    // tab.
    if (e.groups.isEmpty())
        return true;
    const QStringList groups = groupsOf(tab);
    for (const QString& g : e.groups)
        if (groups.contains(g))
            return true;
    return false;
}

const ModEntry* BanList::banFor(int tab, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid)
{
    if (m_bans.isEmpty() || !m_engine.servers().valid(tab))
        return nullptr;
    // find gives the ban's index in m_bans, or a negative value when none matches.
    const int b = index().find(groupsOf(tab), name, ip, hwid);
    return b < 0 ? nullptr : &m_bans[b];
}

void BanList::saveEntry(const ModEntry& e)
{
    // Stores one entry as a one-entry batch, only when a store exists and keeps data.
    if (m_store && m_store->keeps()) {
        ModerationBatch batch;
        batch.entries.append(e);
        m_store->save(batch);
    }
}

void BanList::onJoining(int tab, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid)
{
    if (m_bans.isEmpty() || !m_engine.servers().valid(tab))
        return;
    const int b = index().find(groupsOf(tab), name, ip, hwid);
    if (b < 0)
        return;
    // An empty name marks a join request, so there is nothing to kick yet.
    if (name.isEmpty()) {
        // A join request: no name to kick yet, but the server's own ban may turn the player away.
        if (placeServerBan(tab, m_bans[b], ip, hwid))
            saveEntry(m_bans[b]);
        return;
    }
    enforce(tab, m_bans[b], name, "/kick " + name, ip, hwid);
}

void BanList::onPacket(int tab)
{
    if (!m_engine.servers().valid(tab))
        return;
    Server& s = m_engine.servers().at(tab);
    TabState& state = tabState(tab);
    // The server answers in order: its ban list came before the packet asked for after it.
    if (state.driftPending != 0 && state.driftReady)
        finishDrift(tab);
    // compared runs once per connection; onConnectionChanged resets it on disconnect.
    if (!state.compared && m_loaded && s.connected() && isOpenSoldat(s)) {
        state.compared = true;
        // Nothing of MORVA's can differ while it has no ban and has lifted none.
        if (!m_bans.isEmpty() || !m_liftedPlacements.isEmpty())
            compareWithServer(tab, false);
    }
    onRefresh(tab);
}

void BanList::onRefresh(int tab)
{
    if (m_bans.isEmpty() || !m_engine.servers().valid(tab))
        return;
    Server& s = m_engine.servers().at(tab);
    TabState& state = tabState(tab);
    const RefreshImage& image = s.image();
    const QStringList groups = groupsOf(tab);
    const BanIndex& idx = index();
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        if (!image.listed(e))
            continue;
        const QByteArray& name = image.PlayerName[e];
        const auto& a = image.PlayerIP[e];
        // An all-zero address marks a bot, so it gets an empty IP and no IP ban can match it.
        const bool bot = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
        const QByteArray ip = bot ? QByteArray() : image.ipText(e);
        const QByteArray hwid = image.Extended ? image.PlayerHwid[e] : QByteArray();
        QByteArray key = name;
        // NUL separators keep name "ab" with IP "c" apart from name "a" with IP "bc".
        key.append('\0').append(ip).append('\0').append(hwid);
        // Players already checked clean are skipped until the cache is cleared.
        if (state.clean.contains(key))
            continue;
        const int b = idx.find(groups, name, ip, hwid);
        if (b < 0) {
            // Past MaxRemembered the whole cache is dropped rather than trimmed, so every player
            // is checked again.
            if (state.clean.size() >= MaxRemembered)
                state.clean.clear();
            state.clean.insert(key, m_generation);
            continue;
        }
        // In the refresh the kick uses the player's number, not the name used on join.
        enforce(tab, m_bans[b], name, "/kick " + QByteArray::number(image.PlayerNum[e]), ip, hwid);
    }
}

void BanList::onConnectionChanged(int tab)
{
    // Only a disconnect resets state; on connect the next packet starts the compare.
    if (!m_engine.servers().valid(tab) || m_engine.servers().at(tab).connected())
        return;
    TabState& state = tabState(tab);
    QObject::disconnect(state.lineWatch);
    // A fresh state clears the capture, the clean cache, kick times and `compared`.
    state = TabState();
}

void BanList::enforce(int tab, const ModEntry& ban, const QByteArray& name, const QByteArray& kick,
                      const QByteArray& ip, const QByteArray& hwid)
{
    TabState& state = tabState(tab);
    const qint64 t = now();
    const auto last = state.kickedAt.constFind(name);
    // One name is kicked at most once per KickPauseSeconds, so refresh after refresh does not
    // repeat the kick.
    if (last != state.kickedAt.cend() && t - *last < KickPauseSeconds)
        return;
    if (state.kickedAt.size() >= MaxRemembered)
        state.kickedAt.clear();
    state.kickedAt.insert(name, t);
    // The id and target are copied, and the ban is found again by id after the kick is sent rather
    // than used through `ban`.
    const QString id = ban.id;
    const QString target = ban.target;
    {
        const SendOrigin origin("ban list");
        m_engine.sendToServer(tab, kick);
        const int b = indexOf(m_bans, id);
        if (b >= 0 && placeServerBan(tab, m_bans[b], ip, hwid))
            saveEntry(m_bans[b]);
    }
    m_engine.consoleLine(tab,
                         "Ban list: " + name + " kicked (" + id.left(8).toLatin1() + ' ' + target.toLatin1() + ')');
    Q_EMIT enforced(tab, id, QString::fromLatin1(name));
}

bool BanList::placeServerBan(int tab, ModEntry& ban, const QByteArray& ip, const QByteArray& hwid)
{
    Server& s = m_engine.servers().at(tab);
    if (!s.connected())
        return false;
    const auto parsed = parseModTarget(ban.target, false);
    const ModTarget* t = std::get_if<ModTarget>(&parsed);
    if (!t)
        return false;
    const bool open = isOpenSoldat(s);
    QByteArray line, unban;
    // A single IPv4 address is banned with /banip. Its lifting line is /unban on OpenSoldat and
    // /unbanip elsewhere.
    if (t->kind == ModTarget::Ip && t->prefix == 32) {
        const QByteArray address = t->text.toLatin1();
        line = "/banip " + address;
        unban = (open ? "/unban " : "/unbanip ") + address;
    } else if (t->kind == ModTarget::Hwid && open) {
        // The HWID seen on the joining player is preferred over the ban's own text.
        const QByteArray id = hwid.isEmpty() ? t->text.toLatin1() : hwid;
        line = "/banhw " + id;
        unban = "/unban " + id;
    } else {
        return false;
    }
    (void)ip;
    const QString key = QString::fromLatin1(endpoint(tab) + '\t' + unban);
    // Already placed on this endpoint: nothing is sent again.
    if (ban.placed.contains(key))
        return false;
    const SendOrigin origin("ban list");
    if (!m_engine.sendToServer(tab, line))
        return false;
    ban.placed.append(key);
    // It is in force again, so drift no longer reports it as a lifted leftover.
    m_liftedPlacements.remove(key);
    return true;
}

void BanList::liftPlaced(ModEntry& e)
{
    const SendOrigin origin("ban list");
    for (const QString& p : std::as_const(e.placed)) {
        // Another ban in force may have placed the same server-side ban: it stays for that one.
        bool shared = false;
        // Every ban other than `e` is searched, so the lifting line is sent only when no other ban
        // holds the same key.
        for (const ModEntry& other : std::as_const(m_bans))
            shared = shared || (other.id != e.id && other.placed.contains(p));
        if (shared)
            continue;
        // Recorded first, so drift can later name this entry if the server still has it.
        m_liftedPlacements.insert(p);
        const qsizetype tabAt = p.indexOf(QLatin1Char('\t'));
        const QByteArray where = p.left(tabAt).toLatin1();
        const QByteArray line = p.mid(tabAt + 1).toLatin1();
        // Sent to every connected tab with this endpoint; a server that is offline keeps the ban
        // until a fix.
        for (int tab = 0; tab < m_engine.servers().count(); ++tab)
            if (m_engine.servers().at(tab).connected() && endpoint(tab) == where)
                m_engine.sendToServer(tab, line);
    }
}

bool BanList::enforceEverywhere(const QString& id)
{
    bool placed = false;
    int b = -1;
    for (int tab = 0; tab < m_engine.servers().count(); ++tab) {
        if (!m_engine.servers().at(tab).connected())
            continue;
        // The index is checked each turn and looked up again by id when it no longer names this
        // ban; if the ban is gone, the loop stops.
        if (b < 0 || b >= m_bans.size() || m_bans[b].id != id)
            b = indexOf(m_bans, id);
        if (b < 0)
            return placed;
        if (!holdsOn(m_bans[b], tab))
            continue;
        // True when the ban was placed on at least one server.
        placed = placeServerBan(tab, m_bans[b], {}, {}) || placed;
        // The players there now are checked at once, not at the next refresh.
        onRefresh(tab);
    }
    return placed;
}

} // namespace morva
