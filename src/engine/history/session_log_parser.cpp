#include "history/session_log_parser.h"

#include "core/line_framer.h"
#include "core/text_codec.h"
#include "core/wildcard.h"
#include "history/history_line.h"

#include <QLocale>

namespace morva {

namespace {

constexpr qint64 HalfDay = 12 * 3600;

std::optional<int> monthOf(const QByteArray& word)
{
    const QString w = QString::fromLocal8Bit(word);
    for (const QLocale& l : {QLocale::system(), QLocale::c()})
        for (int m = 1; m <= 12; ++m)
            if (w.compare(l.monthName(m, QLocale::ShortFormat), Qt::CaseInsensitive) == 0)
                return m;
    return std::nullopt;
}

// Seconds of the day of a "(hh:mm:ss) " prefix.
std::optional<int> timeOfDay(const QByteArray& line)
{
    if (line.size() < 11 || !BenneVan("(??:??:??) ", QByteArrayView(line).first(11)))
        return std::nullopt;
    bool h = false, m = false, s = false;
    const int hh = line.mid(1, 2).toInt(&h);
    const int mm = line.mid(4, 2).toInt(&m);
    const int ss = line.mid(7, 2).toInt(&s);
    if (!h || !m || !s || hh > 23 || mm > 59 || ss > 59)
        return std::nullopt;
    return hh * 3600 + mm * 60 + ss;
}

QByteArray withoutColour(const QByteArray& line)
{
    if (!line.startsWith('\x03'))
        return line;
    qsizetype i = 1;
    while (i < line.size() && i < 3 && line.at(i) >= '0' && line.at(i) <= '9')
        ++i;
    return line.mid(i);
}

} // namespace

std::optional<QDateTime> parseSessionDate(const QByteArray& text)
{
    const QList<QByteArray> words = text.simplified().split(' ');
    if (words.size() < 5)
        return std::nullopt;
    const auto month = monthOf(words.at(words.size() - 4));
    bool dayOk = false, yearOk = false;
    const int day = words.at(words.size() - 3).toInt(&dayOk);
    const int year = words.last().toInt(&yearOk);
    const QTime time = QTime::fromString(QString::fromLatin1(words.at(words.size() - 2)), QStringLiteral("HH:mm:ss"));
    const QDate date(year, month.value_or(0), day);
    if (!month || !dayOk || !yearOk || !time.isValid() || !date.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

ParsedSessionLog parseSessionLog(const QByteArray& content, const QString& serverName)
{
    ParsedSessionLog out;
    std::optional<QDateTime> day; // midnight of the current line's day, when known
    int lastSecond = 0;
    HistoryServer server{serverName, QString()};
    qsizetype pos = 0;
    while (pos < content.size()) {
        qsizetype end = content.indexOf('\n', pos);
        if (end < 0)
            end = content.size();
        QByteArray line = content.mid(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // MORVA writes a line break inside a line as a mark; a file edited elsewhere gets the same.
        line = LineFramer::showLineBreaks(line);
        if (line.startsWith("Session Start: ")) {
            const auto start = parseSessionDate(line.mid(15));
            day = start ? std::optional(QDateTime(start->date(), QTime(0, 0))) : std::nullopt;
            lastSecond = start ? start->time().msecsSinceStartOfDay() / 1000 : 0;
            server.endpoint.clear();
            continue;
        }
        if (line.startsWith("Session Close: "))
            continue;
        const QByteArray plain = withoutColour(line);
        const auto second = timeOfDay(plain);
        if (!day) {
            ++out.skipped;
            continue;
        }
        if (second) {
            if (*second < lastSecond - HalfDay)
                day = day->addDays(1);
            lastSecond = *second;
        }
        const QByteArray text = historyLineText(line);
        if (server.endpoint.isEmpty() && BenneVan("Connecting to *...", text))
            server.endpoint = fromServer(text.mid(14).chopped(3));
        const qint64 t = day->addSecs(lastSecond).toSecsSinceEpoch();
        const LineKind kind = classifyLine(text);
        out.lines.append(LineRecord{t, server, kind, fromServer(text)});
        if (kind == LineKind::JoinLeave)
            if (const auto join = parseJoinLine(text))
                out.players.append(PlayerSighting{t, server, fromServer(join->name), fromServer(join->ip), true});
    }
    return out;
}

} // namespace morva
