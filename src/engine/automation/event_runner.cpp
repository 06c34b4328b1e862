#include "automation/event_runner.h"

#include "automation/script_interpreter.h"
#include "core/engine_core.h"
#include "core/send_origin.h"
#include "core/wildcard.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace morva {

namespace {

// Leading spaces go, but never the last remaining character.
QByteArray trimLeadingKeepOne(QByteArray t)
{
    qsizetype i = 0;
    while (i + 1 < t.size() && t.at(i) == ' ')
        ++i;
    return t.mid(i);
}

QByteArray trimKeepOne(const QByteArray& line)
{
    QByteArray t = trimLeadingKeepOne(line);
    while (t.size() > 1 && t.endsWith(' '))
        t.chop(1);
    return t;
}

} // namespace

EventRunner::EventRunner(EngineCore& engine, ScriptInterpreter& interpreter)
    : m_engine(engine)
    , m_interpreter(interpreter)
{
}

void EventRunner::buildTable(const QList<QByteArray>& names, const QList<QByteArray>& values, int slot,
                             QList<QByteArray>& tableNames, QList<QByteArray>& tableValues) const
{
    tableNames.clear();
    tableValues.clear();
    for (qsizetype i = 0; i < names.size(); ++i) {
        QByteArray name = names.at(i);
        QByteArray value = values.value(i);
        // Values come from players and IRC users; the separator would shift every later variable.
        value.replace(QByteArray(1, Separator), QByteArray());
        if (i == 0) {
            name = trimLeadingKeepOne(name);
            value = trimLeadingKeepOne(value);
        }
        tableNames.append(name);
        tableValues.append(value);
    }

    const SlotTable& slots = m_engine.slots();
    const bool valid = slots.valid(slot);
    auto field = [&](auto get) { return valid ? get(slots.at(slot)) : QByteArray(); };
    auto number = [&](auto get) { return valid ? QByteArray::number(get(slots.at(slot))) : QByteArray("0"); };
    const QByteArray clock = m_engine.clock().now().time().toString(QStringLiteral("HH:mm:ss")).toLatin1();
    const ChannelLink* channel = m_engine.channel();
    const QByteArray nick = channel ? channel->nick() : QByteArray();

    const std::pair<const char*, QByteArray> builtins[] = {
        {"$VERSION", Version},
        {"$CLOCK", clock},
        {"$SERVER_NAME", field([](const TServerList& s) { return s.Name; })},
        {"$SERVER_NUM", QByteArray::number(slot + 1)},
        {"$PREFIX", m_engine.config().IRC.Prefix},
        {"$BOTNICK", nick},
        {"$SERVER_COUNT", QByteArray::number(slots.count())},
        {"$ALPHA_PLAYERS", number([](const TServerList& s) { return s.TeamPlayers[1]; })},
        {"$BRAVO_PLAYERS", number([](const TServerList& s) { return s.TeamPlayers[2]; })},
        {"$CHARLIE_PLAYERS", number([](const TServerList& s) { return s.TeamPlayers[3]; })},
        {"$DELTA_PLAYERS", number([](const TServerList& s) { return s.TeamPlayers[4]; })},
        // The server's maximum number of players, as the name promises.
        {"$MAXPLAYERS", field([](const TServerList& s) { return s.MaxPlayersText; })},
        {"$ALPHA_SCORE", number([](const TServerList& s) { return s.TeamScore[1]; })},
        {"$BRAVO_SCORE", number([](const TServerList& s) { return s.TeamScore[2]; })},
        {"$CHARLIE_SCORE", number([](const TServerList& s) { return s.TeamScore[3]; })},
        {"$DELTA_SCORE", number([](const TServerList& s) { return s.TeamScore[4]; })},
        {"$NEXTMAP", field([](const TServerList& s) { return s.NextMap; })},
        {"$MAP", field([](const TServerList& s) { return s.CurrentMap; })},
    };
    for (const auto& [name, value] : builtins) {
        tableNames.append(name);
        tableValues.append(value);
    }
}

QList<QByteArray> EventRunner::scriptLines(const QByteArray& content)
{
    QByteArray text = content;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<QByteArray> out;
    out.reserve(lines.size());
    for (const QByteArray& line : lines) {
        if (line.isEmpty() || BenneVan(line, "*$*"))
            continue;
        out.append(trimKeepOne(line));
    }
    return out;
}

namespace {

qint64 nowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

#ifdef Q_OS_UNIX
std::optional<EventRunner::FileStamp> stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return EventRunner::FileStamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                  qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, quint64(st.st_ino),
                                  quint64(st.st_dev)};
}
#else
std::optional<EventRunner::FileStamp> stampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return EventRunner::FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000, 0, 0, 0};
}
#endif

} // namespace

const QList<QByteArray>* EventRunner::linesOf(const QString& path)
{
    // File systems keep times in steps (a few ms here, 2 s on some): a file written in the same step
    // as our read may change again without a new stamp. Such a fresh file is read every time until
    // it is older than this margin; after that one stat decides.
    constexpr qint64 RacyNs = 2'000'000'000;
    // Script names come from the configuration and from TIMER lines; a bound keeps odd uses small.
    constexpr qsizetype MaxScripts = 256;
    const std::optional<FileStamp> stamp = stampOf(path);
    if (!stamp)
        return nullptr;
    auto it = m_parsed.find(path);
    if (it != m_parsed.end() && it->stamp == *stamp && stamp->mtimeNs + RacyNs < it->readAtNs)
        return &it->lines;
    const qint64 readAt = nowNs();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // Read whole before running, so a script that appends to its own file cannot run forever.
    const QByteArray content = file.readAll();
    file.close();
    if (it == m_parsed.end()) {
        if (m_parsed.size() >= MaxScripts)
            m_parsed.clear();
        it = m_parsed.insert(path, ParsedScript{});
    }
    it->stamp = *stamp;
    it->readAtNs = readAt;
    if (it->content != content || it->lines.isEmpty()) {
        it->content = content;
        it->lines = scriptLines(content);
    }
    return &it->lines;
}

void EventRunner::EventOccure(const QList<QByteArray>& Names, const QList<QByteArray>& Values,
                              const QByteArray& ScriptFile, int Slot)
{
    const SendOrigin origin("script " + ScriptFile);
    m_interpreter.resetCondition();
    QList<QByteArray> names;
    QList<QByteArray> values;
    buildTable(Names, Values, Slot, names, values);

    QString path;
    if (ScriptFile.contains(":\\"))
        path = QString::fromLocal8Bit(ScriptFile).replace(QLatin1Char('\\'), QLatin1Char('/'));
    else
        path = m_engine.dataDir().filePath(ScriptFile);
    if (ScriptFile.isEmpty())
        return;
    const QList<QByteArray>* cached = linesOf(path);
    if (!cached)
        return;
    // A copy: a script that writes its own file must not change the lines it is running.
    const QList<QByteArray> lines = *cached;
    for (const QByteArray& line : lines)
        if (!m_interpreter.ParseScript(line, names, values, Slot))
            return;
}

} // namespace morva
