// The ban list's commands on the command line: /mban, /munban, /mbans, /mexempt, /munexempt,
// /mdrift and, on an OpenSoldat tab, /tempban.
#include "admin/ban_list.h"

#include "admin/duration_text.h"
#include "core/engine_core.h"
#include "core/server_dialect.h"

namespace morva {

namespace {

// Listing more than this many in the console helps nobody: the rest is counted.
constexpr int MaxListed = 50;

// Only a space ends the word, and the result is lowercased, so "/MBan bob" matches "/mban".
QByteArray firstWord(const QByteArray& text)
{
    const QByteArray t = text.trimmed();
    const qsizetype space = t.indexOf(' ');
    return (space < 0 ? t : t.left(space)).toLower();
}

// A word that starts like a number is meant as a duration: "3y" is refused, never a reason.
bool meantAsDuration(const QString& word)
{
    return !word.isEmpty() && word.front().isDigit();
}

} // namespace

bool BanList::handles(int tab, const QByteArray& text) const
{
    // The command words are matched without regard to case.
    const QByteArray w = firstWord(text);
    if (w == "/mban" || w == "/munban" || w == "/mbans" || w == "/mexempt" || w == "/munexempt" || w == "/mdrift")
        return true;
    // OpenSoldat has no timed ban: MORVA keeps it.
    return w == "/tempban" && m_engine.servers().valid(tab) &&
           m_engine.servers().at(tab).connection().dialect().kind() == ServerDialect::Kind::OpenSoldat;
}

void BanList::answer(int tab, const QString& text)
{
    m_engine.consoleLine(tab, text.toLatin1());
}

void BanList::run(int tab, const QByteArray& text, const QStringList& scope)
{
    const QByteArray w = firstWord(text);
    // The word is lowercased, but its length is unchanged, so mid(w.size()) cuts exactly the
    // command word. For example, "  /MBan bob 2h cheat " gives w "/mban" and rest "bob 2h cheat".
    QString rest = QString::fromLatin1(text.trimmed().mid(w.size())).trimmed();
    if (w == "/mban") {
        runBan(tab, rest, scope);
    } else if (w == "/munban") {
        const QString target = takeWord(rest);
        if (target.isEmpty()) {
            answer(tab, QStringLiteral("Usage: /munban TARGET|ID [REASON...]"));
            return;
        }
        answer(tab, lift(target, rest).message);
    } else if (w == "/mbans") {
        runList(tab, rest);
    } else if (w == "/mexempt") {
        runExempt(tab, rest);
    } else if (w == "/munexempt") {
        const QString who = takeWord(rest);
        if (who.isEmpty()) {
            answer(tab, QStringLiteral("Usage: /munexempt NAME|ID [REASON...]"));
            return;
        }
        answer(tab, liftExemption(who, rest).message);
    } else if (w == "/mdrift") {
        // Only an empty argument or "fix" in any case is accepted, so at the compare call a
        // non-empty rest means fix.
        if (!rest.isEmpty() && rest.compare(QLatin1String("fix"), Qt::CaseInsensitive) != 0) {
            answer(tab, QStringLiteral("Usage: /mdrift [fix]"));
            return;
        }
        compareWithServer(tab, !rest.isEmpty());
    } else if (w == "/tempban") {
        runTempBan(tab, rest, scope);
    }
}

void BanList::runBan(int tab, QString rest, const QStringList& scope)
{
    const QString target = takeWord(rest);
    if (target.isEmpty()) {
        answer(tab, QStringLiteral("Usage: /mban TARGET [DURATION] [REASON...] (DURATION like 30s, 10m, 2h, 7d, 2w)"));
        return;
    }
    // The second word is tried on a copy and is used up only when it parses as a duration. In
    // "/mban bob cheating", "cheating" is neither a duration nor starts with a digit, so it stays
    // as the reason and seconds stays 0 (until lifted).
    qint64 seconds = 0;
    QString after = rest;
    const QString second = takeWord(after);
    if (const std::optional<qint64> d = parseDuration(second)) {
        seconds = *d;
        rest = after;
    } else if (meantAsDuration(second)) {
        answer(tab, durationRefusal(second));
        return;
    }
    answer(tab, ban(target, seconds, rest, scope).message);
}

void BanList::runList(int tab, const QString& text)
{
    const QList<ModEntry> bans = entries(ModKind::Ban, text);
    const QList<ModEntry> exempts = entries(ModKind::Exempt, text);
    // The first count and the exemption count are for the matches only; the "of" figure is every
    // ban in force.
    answer(tab, QStringLiteral("%1 bans in force%2 (of %3), %4 exemptions")
                    .arg(bans.size())
                    .arg(text.isEmpty() ? QString() : QStringLiteral(" matching '%1'").arg(text))
                    .arg(m_bans.size())
                    .arg(exempts.size()));
    // At most MaxListed bans are listed, and after them at most MaxListed exemptions; only the
    // surplus bans are counted in a line.
    for (int i = 0; i < bans.size() && i < MaxListed; ++i)
        answer(tab, QStringLiteral("  ") + describe(bans[i]));
    if (bans.size() > MaxListed)
        answer(tab, QStringLiteral("  ... and %1 more: /mbans TEXT narrows the list").arg(bans.size() - MaxListed));
    for (int i = 0; i < exempts.size() && i < MaxListed; ++i) {
        const ModEntry& x = exempts[i];
        answer(tab, QStringLiteral("  exempt [%1] %2 from %3, by %4: %5")
                        .arg(x.id.left(8), x.target.mid(5),
                             x.exemptFrom.isEmpty() ? QStringLiteral("every pattern ban") : x.exemptFrom.left(8),
                             x.admin, x.reason));
    }
}

void BanList::runExempt(int tab, QString rest)
{
    const QString player = takeWord(rest);
    if (player.isEmpty()) {
        answer(tab, QStringLiteral("Usage: /mexempt NAME [BAN-ID] REASON..."));
        return;
    }
    QString banId;
    QString after = rest;
    const QString second = takeWord(after);
    // The second word is taken as a ban id only if it has at least four characters and indexOf
    // finds it among the bans in force. Otherwise it is the first word of the reason.
    if (second.size() >= 4 && indexOf(m_bans, second) >= 0) {
        banId = second;
        rest = after;
    }
    answer(tab, exempt(player, banId, rest).message);
}

void BanList::runTempBan(int tab, QString rest, const QStringList& scope)
{
    const QString minutesText = takeWord(rest);
    const QString address = takeWord(rest);
    bool ok = false;
    const qint64 minutes = minutesText.toLongLong(&ok);
    // Exactly two words are required: a whole number of minutes above zero and an address. Any
    // word after these is refused, since a reason is generated here.
    if (!ok || minutes <= 0 || address.isEmpty() || !rest.isEmpty()) {
        answer(tab, QStringLiteral("Usage: /tempban MINUTES IP (a MORVA ban on OpenSoldat, which has no timed ban)"));
        return;
    }
    // The limit is compared in minutes, before multiplying, so minutes * 60 below never passes
    // MaxDurationSeconds.
    if (minutes > MaxDurationSeconds / 60) {
        answer(tab, QStringLiteral("A ban lasts at most 10 years (or until lifted)"));
        return;
    }
    // With no scope given, the ban takes the tab's server groups, or an empty list when no
    // groupsOf is installed.
    const QStringList groups = scope.isEmpty() ? groupsOf(tab) : scope;
    answer(tab, ban(QStringLiteral("ip:") + address, minutes * 60,
                    QStringLiteral("timed ban of %1").arg(formatDuration(minutes * 60)), groups)
                    .message);
}

} // namespace morva
