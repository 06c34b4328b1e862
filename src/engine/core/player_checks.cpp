#include "core/player_checks.h"

#include "config/ini_file.h"
#include "core/engine_core.h"
#include "core/send_origin.h"
#include "core/wildcard.h"

#include <QFile>
#include <QSaveFile>

#include <optional>

namespace morva {

namespace {

const char BanFile[] = "bannames.txt";
const char TeamKillFile[] = "teamkillers.ini";
const QByteArray TeamKillSection = "TeamKills";

// The lines of a CR LF (or LF) text.
QList<QByteArray> splitLines(const QByteArray& all)
{
    QList<QByteArray> lines;
    if (all.isEmpty())
        return lines;
    lines = all.split('\n');
    if (all.endsWith('\n'))
        lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

// The lines of a CR LF (or LF) text file; no value when it cannot be read.
std::optional<QList<QByteArray>> readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return splitLines(f.readAll());
}

std::optional<int> teamDigit(const QByteArray& text, qsizetype at)
{
    if (at < 0 || at >= text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    return text[at] - '0';
}

} // namespace

PlayerChecks::PlayerChecks(EngineCore& engine)
    : m_engine(engine)
    , m_banFile(engine.dataDir().filePath(QString::fromLatin1(BanFile)))
{
}

void PlayerChecks::joinCheck(const QByteArray& name, const QByteArray& address, int server,
                             const QList<QByteArray>& moreNames, const QList<QByteArray>& moreValues)
{
    if (!m_engine.servers().valid(server))
        return;
    // The join script must start unconditioned, whatever an earlier script left open.
    m_engine.resetScriptCondition();

    // Read again only when edited: joins come often on busy servers, edits seldom.
    bool changed = false;
    if (const QByteArray* content = m_banFile.read(&changed)) {
        if (changed)
            m_banEntries = splitLines(*content);
        for (const QByteArray& entry : m_banEntries) {
            if (BenneVan(entry, name)) {
                const SendOrigin origin("banned names");
                m_engine.sendToServer(server, "/kick " + entry);
                break;
            }
        }
    }

    // Raised for a kicked player too: scripts may want to see the attempt.
    if (!m_engine.serverEventOn(server, EvOnPlayerJoin))
        return;
    const ServerConnection& c = m_engine.servers().at(server).connection();
    m_engine.raiseServerEvent(server, EvOnPlayerJoin,
                              QList<QByteArray>{"$PLAYER_NAME", "$PLAYER_IP", "$SERVER_IP", "$SERVER_PORT"} + moreNames,
                              QList<QByteArray>{name, address, c.host(), QByteArray::number(c.port())} + moreValues);
}

void PlayerChecks::killTracker(const QByteArray& prefixedLine)
{
    const QByteArray line = prefixedLine.mid(11);
    const std::optional<int> killerTeam = teamDigit(line, line.indexOf('(') + 1);
    const qsizetype killedAt = line.indexOf("killed (");
    const std::optional<int> victimTeam = teamDigit(line, killedAt < 0 ? -1 : killedAt + 8);
    // Team marks that are not digits: the line is not a kill we can judge.
    if (!killerTeam || !victimTeam)
        return;
    const QByteArray rest = line.mid(4);
    const qsizetype nameEnd = rest.indexOf(" killed (");
    if (nameEnd < 0)
        return;
    const QByteArray killer = rest.left(nameEnd);
    if (*killerTeam == 0 || *killerTeam != *victimTeam)
        return;
    countTeamKill(killer);
}

void PlayerChecks::countTeamKill(const QByteArray& killer)
{
    const QString path = m_engine.dataDir().filePath(QString::fromLatin1(TeamKillFile));
    IniFile ini;
    ini.load(path);
    const auto player = [&](int n) { return ini.value(TeamKillSection, "Player" + QByteArray::number(n)); };
    const auto hasPlayer = [&](int n) { return !player(n).value_or(QByteArray()).isEmpty(); };

    int n = 0;
    int kills = 1;
    for (;;) {
        if (player(n) == killer) {
            const QByteArray old = ini.value(TeamKillSection, "Kills" + QByteArray::number(n), "0");
            bool ok = false;
            const int count = old.trimmed().toInt(&ok);
            if (!ok)
                return; // a count that is not a number is left alone
            kills = count + 1;
            break;
        }
        if (!hasPlayer(n + 1)) {
            // Not found: the first free pair after 0 takes the killer.
            n = 1;
            while (hasPlayer(n))
                ++n;
            break;
        }
        ++n;
    }
    ini.setValue(TeamKillSection, "Player" + QByteArray::number(n), killer);
    ini.setValue(TeamKillSection, "Kills" + QByteArray::number(n), QByteArray::number(kills));
    ini.save(path);
}

void PlayerChecks::nameFix(int server)
{
    if (!m_engine.servers().valid(server))
        return;
    Server& s = m_engine.servers().at(server);
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        QByteArray name = s.image().PlayerName[e];
        // A line feed in a name could forge extra console lines.
        if (name.contains('\n'))
            s.console().append("Hacker alert! IP: " + s.image().ipText(e));
        name.replace('\n', QByteArray());
        name.truncate(RefreshImage::MaxNameLength);
        if (name != s.image().PlayerName[e])
            s.setPlayerName(e, name);
    }
}

void PlayerChecks::banNameChange(const QByteArray& name, bool add)
{
    const SendOrigin origin("banned names");
    const QString path = m_engine.dataDir().filePath(QString::fromLatin1(BanFile));
    const int current = m_engine.servers().current();
    if (add) {
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite))
            return;
        QByteArray out;
        // A last line without its line end must not swallow the new name.
        if (f.size() > 0 && f.seek(f.size() - 1) && f.read(1) != "\n")
            out = "\r\n";
        out += name + "\r\n";
        f.seek(f.size());
        f.write(out);
        f.close();
        m_engine.sendToServer(current, name + " has been added to banned names list.");
        return;
    }

    const auto lines = readLines(path);
    if (!lines)
        return;
    QByteArray kept;
    bool dropped = false;
    for (const QByteArray& l : *lines) {
        if (l == name)
            dropped = true;
        else
            kept += l + "\r\n";
    }
    // Replaced in one step, so a failed write never leaves half a list.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(kept);
    f.commit();
    if (dropped)
        m_engine.sendToServer(current, name + " has been removed from banned names list.");
}

} // namespace morva
