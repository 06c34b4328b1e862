#pragma once

#include "admin/mod_target.h"
#include "core/moderation_records.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>

#include <array>
#include <vector>

namespace morva {

// The bans in force arranged so that checking a player costs a few hash look-ups whatever the size
// of the list: exact names, addresses and HWIDs in hashes, ranges by prefix length, wildcard
// patterns filed under a run of their literal characters (the start, the end or the inside) so only
// those that could match are tried. Exemptions by the player's name sit beside them.
class BanIndex final {
public:
    // Replaces everything: `bans` and `exemptions` are entries in force; find() answers with an index
    // into `bans`.
    void rebuild(const QList<ModEntry>& bans, const QList<ModEntry>& exemptions);
    // The first ban holding on a server of `serverGroups` that the player matches and is not exempt
    // from; -1 for none. `ip` dotted text (empty or "0.0.0.0" for a bot: no address), `hwid` empty
    // when unknown, `name` empty for a join request.
    int find(const QStringList& serverGroups, QByteArrayView name, QByteArrayView ip, QByteArrayView hwid) const;
    // Whether a ban is a pattern ban (a name with wildcards or an address range): the bans an
    // exemption without a named ban exempts from.
    static bool isPatternBan(const ModTarget& target);

private:
    struct Rule {
        int ban;            // index into the bans
        QByteArray pattern; // a name pattern, lowered
    };
    struct Exemption {
        QString banId; // empty: every pattern ban
        QStringList groups;
    };
    bool holds(int ban, const QStringList& serverGroups, QByteArrayView name) const;
    bool tryRules(const QList<Rule>* rules, const QStringList& serverGroups, const QByteArray& name, int& found) const;

    QList<ModEntry> m_bans;
    std::vector<ModTarget> m_targets;
    std::vector<bool> m_pattern;
    QHash<QByteArray, QList<int>> m_names;                 // exact names, lowered
    QHash<QByteArray, QList<int>> m_hwids;                 // lowered
    std::array<QHash<quint32, QList<int>>, 33> m_networks; // by prefix length: 32 = single addresses
    QList<int> m_prefixLengths;                            // those in use, longest first
    // Wildcard patterns by up to three literal characters: at the start, at the end or (for
    // "*abc*") inside; [k] holds keys of k characters. Patterns with no literal run at all are
    // refused when parsed, so every pattern is filed somewhere.
    std::array<QHash<QByteArray, QList<Rule>>, 4> m_byStart;
    std::array<QHash<QByteArray, QList<Rule>>, 4> m_byEnd;
    std::array<QHash<QByteArray, QList<Rule>>, 4> m_inside;
    QHash<QByteArray, QList<Exemption>> m_exempt; // by the player's name, lowered
};

} // namespace morva
