#include "automation/event_runner.h"

#include "automation/script_interpreter.h"
#include "core/engine_core.h"
#include "core/send_origin.h"
#include "core/wildcard.h"

#include <QScopedValueRollback>

#include <array>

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

// Player counts, scores and tab numbers are small: their texts are made once, not on every run.
QByteArray numberText(int n)
{
    static const auto small = [] {
        std::array<QByteArray, 256> texts;
        for (int i = 0; i < int(texts.size()); ++i)
            texts[size_t(i)] = QByteArray::number(i);
        return texts;
    }();
    return n >= 0 && n < int(small.size()) ? small[size_t(n)] : QByteArray::number(n);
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

void EventRunner::buildTable(const QList<QByteArray>& names, const QList<QByteArray>& values, int server,
                             QList<QByteArray>& tableNames, QList<QByteArray>& tableValues) const
{
    tableNames.clear();
    tableValues.clear();
    tableNames.reserve(names.size() + BuiltinCount);
    tableValues.reserve(names.size() + BuiltinCount);
    for (qsizetype i = 0; i < names.size(); ++i) {
        QByteArray name = names.at(i);
        QByteArray value = values.value(i);
        // Values come from players and IRC users; the separator would shift every later variable.
        if (value.contains(Separator))
            value.replace(QByteArray(1, Separator), QByteArray());
        if (i == 0) {
            name = trimLeadingKeepOne(name);
            value = trimLeadingKeepOne(value);
        }
        tableNames.append(name);
        tableValues.append(value);
    }

    // Literals: the names are the same on every run and cost no allocation.
    static const QByteArray builtinNames[BuiltinCount] = {
        QByteArrayLiteral("$VERSION"),         QByteArrayLiteral("$CLOCK"),         QByteArrayLiteral("$SERVER_NAME"),
        QByteArrayLiteral("$SERVER_NUM"),      QByteArrayLiteral("$PREFIX"),        QByteArrayLiteral("$BOTNICK"),
        QByteArrayLiteral("$SERVER_COUNT"),    QByteArrayLiteral("$ALPHA_PLAYERS"), QByteArrayLiteral("$BRAVO_PLAYERS"),
        QByteArrayLiteral("$CHARLIE_PLAYERS"), QByteArrayLiteral("$DELTA_PLAYERS"), QByteArrayLiteral("$MAXPLAYERS"),
        QByteArrayLiteral("$ALPHA_SCORE"),     QByteArrayLiteral("$BRAVO_SCORE"),   QByteArrayLiteral("$CHARLIE_SCORE"),
        QByteArrayLiteral("$DELTA_SCORE"),     QByteArrayLiteral("$NEXTMAP"),       QByteArrayLiteral("$MAP"),
    };
    static const QByteArray version = QByteArray(Version);
    const ServerTable& servers = m_engine.servers();
    const bool valid = servers.valid(server);
    auto field = [&](auto get) { return valid ? get(servers.at(server)) : QByteArray(); };
    auto number = [&](auto get) { return numberText(valid ? get(servers.at(server)) : 0); };
    const ChannelLink* channel = m_engine.channel();

    // In the order of the names above; the count is checked when compiling.
    const auto builtinValues = std::to_array<QByteArray>({
        version,
        clockText(m_engine.clock().now().time()),
        field([](const Server& s) { return s.name(); }),
        numberText(server + 1),
        m_engine.config().IRC.Prefix,
        channel ? channel->nick() : QByteArray(),
        numberText(servers.count()),
        number([](const Server& s) { return s.status().TeamPlayers[1]; }),
        number([](const Server& s) { return s.status().TeamPlayers[2]; }),
        number([](const Server& s) { return s.status().TeamPlayers[3]; }),
        number([](const Server& s) { return s.status().TeamPlayers[4]; }),
        // The server's maximum number of players, as the name promises.
        field([](const Server& s) { return s.status().MaxPlayersText; }),
        number([](const Server& s) { return s.image().TeamScore[1]; }),
        number([](const Server& s) { return s.image().TeamScore[2]; }),
        number([](const Server& s) { return s.image().TeamScore[3]; }),
        number([](const Server& s) { return s.image().TeamScore[4]; }),
        field([](const Server& s) { return s.image().NextMap; }),
        field([](const Server& s) { return s.image().CurrentMap; }),
    });
    static_assert(std::tuple_size_v<decltype(builtinValues)> == BuiltinCount);
    for (qsizetype i = 0; i < BuiltinCount; ++i) {
        tableNames.append(builtinNames[i]);
        tableValues.append(builtinValues[size_t(i)]);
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

const EventRunner::ParsedScript* EventRunner::scriptOf(const QByteArray& scriptFile)
{
    // Script names come from the configuration and from TIMER lines; a bound keeps odd uses small.
    constexpr qsizetype MaxScripts = 256;
    auto it = m_parsed.find(scriptFile);
    if (it == m_parsed.end()) {
        if (m_parsed.size() >= MaxScripts)
            m_parsed.clear();
        QString path;
        if (scriptFile.contains(":\\"))
            path = QString::fromLocal8Bit(scriptFile).replace(QLatin1Char('\\'), QLatin1Char('/'));
        else
            path = m_engine.dataDir().filePath(scriptFile);
        it = m_parsed.emplace(scriptFile, std::move(path), "script " + scriptFile);
    }
    bool changed = false;
    const QByteArray* content = it->file.read(&changed);
    if (!content)
        return nullptr;
    if (changed) {
        it->lines.clear();
        for (const QByteArray& line : scriptLines(*content))
            it->lines.append(ScriptLine(line));
    }
    return &*it;
}

void EventRunner::runEvent(const QList<QByteArray>& Names, const QList<QByteArray>& Values,
                           const QByteArray& ScriptFile, int Server)
{
    m_interpreter.resetCondition();
    if (ScriptFile.isEmpty())
        return;
    // A run reuses the last run's table storage. Runs are not meant to nest (what a statement
    // starts runs after the script), but should one ever start inside another it gets its own.
    VariableTable inner;
    VariableTable& table = m_running ? inner : m_table;
    const QScopedValueRollback running(m_running, true);
    buildTable(Names, Values, Server, table.names, table.values);
    table.update();
    const ParsedScript* script = scriptOf(ScriptFile);
    if (!script)
        return;
    const SendOrigin origin(script->origin);
    // A copy: a script that writes its own file must not change the lines it is running.
    const QList<ScriptLine> lines = script->lines;
    for (const ScriptLine& line : lines)
        if (!m_interpreter.ParseScript(line, table, Server))
            return;
}

} // namespace morva
