/*
 * Turns the list of bans in force into lookup tables and answers which ban, if any, applies to a
 * player. rebuild() parses each ban's target once and files it by kind. Exact names and HWIDs go
 * in hashes keyed by lowered text, and address bans go in one hash per prefix length. Wildcard
 * names are filed under up to three literal characters from their start, end or inside. Exemptions
 * are grouped by lowered player name. find() probes these tables in a fixed order and passes each
 * candidate through holds() for group scope and exemptions, so rebuild() must run before find():
 * both index m_bans and m_pattern by a ban's position.
 */
#include "admin/ban_index.h"

#include "core/wildcard.h"

#include <algorithm>

namespace morva {

namespace {

bool isWildcard(char c)
{
    return c == '*' || c == '?';
}

// True when any group appears in both lists; an empty list shares nothing.
bool sharesGroup(const QStringList& a, const QStringList& b)
{
    for (const QString& g : a)
        if (b.contains(g))
            return true;
    return false;
}

// The longest run of literal characters in a pattern: where it starts and how long it is.
std::pair<qsizetype, qsizetype> longestLiteral(const QByteArray& pattern)
{
    // Only a strictly longer run replaces the best, so of two equal runs the earlier one wins.
    qsizetype best = 0, bestAt = 0, run = 0;
    // Running to i == size closes a run that ends the pattern. For "*ab*cde" the runs are "ab" at
    // 1 and "cde" at 4, so the result is {4, 3}.
    for (qsizetype i = 0; i <= pattern.size(); ++i) {
        if (i == pattern.size() || isWildcard(pattern[i])) {
            if (run > best) {
                best = run;
                bestAt = i - run;
            }
            run = 0;
        } else {
            ++run;
        }
    }
    return {bestAt, best};
}

} // namespace

bool BanIndex::isPatternBan(const ModTarget& target)
{
    // Only a range shorter than /32 counts as a pattern; a single address is an exact ban.
    if (target.kind == ModTarget::Ip)
        return target.prefix < 32;
    if (target.kind == ModTarget::Name)
        return target.text.contains(QLatin1Char('*')) || target.text.contains(QLatin1Char('?'));
    return false;
}

void BanIndex::rebuild(const QList<ModEntry>& bans, const QList<ModEntry>& exemptions)
{
    *this = BanIndex();
    m_bans = bans;
    m_targets.reserve(std::size_t(bans.size()));
    m_pattern.reserve(std::size_t(bans.size()));
    for (int i = 0; i < bans.size(); ++i) {
        const auto parsed = parseModTarget(bans[i].target, false);
        // A target that fails to parse is stored as a default ModTarget so m_targets and m_pattern
        // stay aligned with the bans by index.
        const ModTarget t = std::holds_alternative<ModTarget>(parsed) ? std::get<ModTarget>(parsed) : ModTarget{};
        m_targets.push_back(t);
        m_pattern.push_back(isPatternBan(t));
        if (!std::holds_alternative<ModTarget>(parsed))
            continue; // a target written by something else that reads as nothing holds on nobody
        switch (t.kind) {
        case ModTarget::Ip:
            // The prefix list records which of the 33 network tables find() has to probe.
            m_networks[std::size_t(t.prefix)][t.address].append(i);
            if (!m_prefixLengths.contains(t.prefix))
                m_prefixLengths.append(t.prefix);
            break;
        case ModTarget::Hwid:
            m_hwids[t.text.toLatin1().toLower()].append(i);
            break;
        // Chat bans stay in m_bans but are filed in no table, so find() never returns them.
        case ModTarget::Chat:
            break;
        case ModTarget::Name: {
            const QByteArray p = t.text.toLatin1().toLower();
            if (!m_pattern.back()) {
                m_names[p].append(i);
                break;
            }
            const Rule rule{i, p};
            // A pattern opening with a literal is filed by up to its first three characters:
            // "abc*" under m_byStart[3]["abc"], "ab*" under m_byStart[2]["ab"].
            if (!isWildcard(p.front())) {
                qsizetype run = 0;
                while (run < p.size() && run < 3 && !isWildcard(p[run]))
                    ++run;
                m_byStart[std::size_t(run)][p.left(run)].append(rule);
            } else if (!isWildcard(p.back())) {
                qsizetype run = 0;
                while (run < p.size() && run < 3 && !isWildcard(p[p.size() - 1 - run]))
                    ++run;
                m_byEnd[std::size_t(run)][p.right(run)].append(rule);
            } else {
                // With wildcards at both ends, the key is the first three characters of the
                // longest literal run: "*ab*cde*" goes under m_inside[3]["cde"].
                const auto [at, length] = longestLiteral(p);
                const qsizetype k = std::min<qsizetype>(length, 3);
                m_inside[std::size_t(k)][p.mid(at, k)].append(rule);
            }
            break;
        }
        }
    }
    // Longest prefixes come first, so find() returns the most specific address ban that holds.
    std::sort(m_prefixLengths.begin(), m_prefixLengths.end(), std::greater<int>());
    for (const ModEntry& e : exemptions) {
        // An optional "name:" lead is cut and the rest lowered, matching the lowering holds()
        // applies to the player's name.
        const QString name = e.target.startsWith(QLatin1String("name:")) ? e.target.mid(5) : e.target;
        m_exempt[name.toLatin1().toLower()].append(Exemption{e.exemptFrom, e.groups});
    }
}

bool BanIndex::holds(int ban, const QStringList& serverGroups, QByteArrayView name) const
{
    const ModEntry& e = m_bans[ban];
    // A ban with groups holds only on a server sharing one of them; a ban with no groups holds
    // everywhere.
    if (!e.groups.isEmpty() && !sharesGroup(e.groups, serverGroups))
        return false;
    if (name.isEmpty() || m_exempt.isEmpty())
        return true;
    const auto it = m_exempt.constFind(name.toByteArray().toLower());
    if (it == m_exempt.cend())
        return true;
    for (const Exemption& x : *it) {
        if (!x.groups.isEmpty() && !sharesGroup(x.groups, serverGroups))
            continue;
        // An exemption naming no ban covers every pattern ban; one naming a ban covers only that
        // id.
        if (x.banId.isEmpty() ? m_pattern[std::size_t(ban)] : x.banId == e.id)
            return false;
    }
    return true;
}

bool BanIndex::tryRules(const QList<Rule>* rules, const QStringList& serverGroups, const QByteArray& name,
                        int& found) const
{
    if (!rules)
        return false;
    for (const Rule& r : *rules) {
        // The first rule in bucket order for which BenneVan returns true and whose ban holds wins.
        // found is written only on success.
        if (BenneVan(r.pattern, name) && holds(r.ban, serverGroups, name)) {
            found = r.ban;
            return true;
        }
    }
    return false;
}

int BanIndex::find(const QStringList& serverGroups, QByteArrayView nameView, QByteArrayView ip,
                   QByteArrayView hwid) const
{
    if (m_bans.isEmpty())
        return -1;
    const QByteArray name = nameView.toByteArray().toLower();
    const auto first = [&](const QHash<QByteArray, QList<int>>& hash, const QByteArray& key) {
        if (hash.isEmpty())
            return -1;
        const auto it = hash.constFind(key);
        if (it != hash.cend())
            for (int b : *it)
                if (holds(b, serverGroups, nameView))
                    return b;
        return -1;
    };
    int found = -1;
    // The checks run from exact name to HWID, then address ranges, then wildcard names; the first
    // ban that holds is returned.
    if (!name.isEmpty() && (found = first(m_names, name)) >= 0)
        return found;
    if (!hwid.isEmpty() && (found = first(m_hwids, hwid.toByteArray().toLower())) >= 0)
        return found;
    if (!m_prefixLengths.isEmpty()) {
        const std::optional<quint32> address = parseIpv4(ip);
        if (address && *address != 0) {
            for (int prefix : m_prefixLengths) {
                // Prefix 24 gives ~(0xffffffff >> 24) = 0xffffff00 and prefix 0 gives 0, which
                // matches any address. Prefix 32 is taken apart because shifting a 32-bit value by
                // 32 is undefined.
                const quint32 mask = prefix >= 32 ? 0xffffffffu : ~(0xffffffffu >> prefix);
                const auto& networks = m_networks[std::size_t(prefix)];
                const auto it = networks.constFind(*address & mask);
                if (it != networks.cend())
                    for (int b : *it)
                        if (holds(b, serverGroups, nameView))
                            return b;
            }
        }
    }
    if (name.isEmpty())
        return -1;
    const auto rules = [](const QHash<QByteArray, QList<Rule>>& hash, const QByteArray& key) -> const QList<Rule>* {
        if (hash.isEmpty())
            return nullptr;
        const auto it = hash.constFind(key);
        return it == hash.cend() ? nullptr : &*it;
    };
    // For each key length k, patterns whose start or end keys equal the name's first or last k
    // characters are tried. After them, every k-character slice is looked up among inside
    // patterns; "bobby" with k = 2 tries "bo", "ob", "bb" and "by".
    for (qsizetype k = 1; k <= 3 && k <= name.size(); ++k) {
        if (tryRules(rules(m_byStart[std::size_t(k)], name.left(k)), serverGroups, name, found) ||
            tryRules(rules(m_byEnd[std::size_t(k)], name.right(k)), serverGroups, name, found))
            return found;
        if (m_inside[std::size_t(k)].isEmpty())
            continue;
        for (qsizetype at = 0; at + k <= name.size(); ++at)
            if (tryRules(rules(m_inside[std::size_t(k)], name.mid(at, k)), serverGroups, name, found))
                return found;
    }
    return -1;
}

} // namespace morva
