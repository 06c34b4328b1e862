/*
 * Turns a MetricsSnapshot into the Prometheus text format, where each family is a HELP line and a
 * TYPE line followed by samples written as name{labels} value. render fixes the order of the
 * families. It calls perServer for figures that have one sample per server, labelled with the
 * server's tab and escaped name, and single for figures of the whole process. The number overloads
 * format the values, and labelValue escapes label text.
 */
#include "web/metrics_text.h"

#include "core/text_codec.h"

#include <QLocale>

#include <cmath>
#include <functional>

namespace morva::metrics_text {

namespace {

QByteArray number(double v)
{
    // NaN and the infinities need the spellings the format defines, so they are caught before the
    // generic conversion.
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "+Inf" : "-Inf";
    // FloatingPointShortest gives the fewest digits that read back as the same double, so 0.1 is
    // written as 0.1 rather than 0.10000000000000001.
    return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

// The overloads are picked by the Value type of perServer and single, so quint64 counters keep
// their full range instead of going through double.
QByteArray number(qint64 v)
{
    return QByteArray::number(v);
}

QByteArray number(quint64 v)
{
    return QByteArray::number(v);
}

void family(QByteArray& out, const char* name, const char* type, const char* help)
{
    // For example, family(out, "x", "gauge", "h") appends "# HELP x h\n# TYPE x gauge\n". The help
    // text is not escaped.
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

void sample(QByteArray& out, const char* name, const QByteArray& labels, const QByteArray& value)
{
    out += name;
    // A sample without labels is written bare, for example "morva_irc_queue_lines 3".
    if (!labels.isEmpty())
        out += '{' + labels + '}';
    out += ' ' + value + '\n';
}

// A family with one sample per server, for those that have the figure.
template <typename Value>
void perServer(QByteArray& out, const MetricsSnapshot& m, const char* name, const char* type, const char* help,
               const std::function<std::optional<Value>(const ServerMetrics&)>& value)
{
    // The header goes out before the loop, so the family appears even when no server has the
    // figure or there are no servers at all.
    family(out, name, type, help);
    // A server for which value returns no figure gets no sample. For tab 2 the labels read
    // tab="2",server="...", with the name passed through fromServer and then labelValue.
    for (const ServerMetrics& s : m.servers)
        if (const auto v = value(s))
            sample(out, name,
                   "tab=\"" + QByteArray::number(s.tab) + "\",server=\"" + labelValue(fromServer(s.name)) + '"',
                   number(*v));
}

template <typename Value>
void single(QByteArray& out, const char* name, const char* type, const char* help, const std::optional<Value>& v)
{
    // An absent value also leaves out the family's HELP and TYPE lines, unlike perServer.
    if (!v)
        return;
    family(out, name, type, help);
    sample(out, name, QByteArray(), number(*v));
}

} // namespace

QByteArray labelValue(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    // The eight extra bytes cover a few escapes without reallocating; more escapes simply grow the
    // array.
    out.reserve(utf8.size() + 8);
    // The loop works byte by byte on UTF-8. Bytes of multibyte characters never equal these three
    // ASCII characters, so they are copied unchanged. For example, a"b becomes a\"b.
    for (const char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray render(const MetricsSnapshot& m)
{
    QByteArray out;
    using S = const ServerMetrics&;
    perServer<qint64>(out, m, "morva_server_connected", "gauge",
                      "Whether MORVA is connected to the server's admin port (1) or not (0).",
                      [](S s) { return std::optional<qint64>(s.connected ? 1 : 0); });
    perServer<qint64>(out, m, "morva_server_players", "gauge", "Players on the server at its last refresh.",
                      [](S s) { return std::optional<qint64>(s.players); });
    perServer<quint64>(out, m, "morva_server_lines_received_total", "counter",
                       "Lines received from the server this run.",
                       [](S s) { return std::optional<quint64>(s.linesReceived); });
    perServer<quint64>(out, m, "morva_server_commands_sent_total", "counter", "Commands sent to the server this run.",
                       [](S s) { return std::optional<quint64>(s.commandsSent); });
    perServer<quint64>(out, m, "morva_server_reconnects_total", "counter",
                       "Connections opened to the server after the first one of this run.",
                       [](S s) { return std::optional<quint64>(s.reconnects); });
    perServer<qint64>(out, m, "morva_server_last_refresh_age_seconds", "gauge",
                      "Seconds since the server's last refresh packet (absent before the first).",
                      [](S s) { return s.lastRefreshAgeSeconds; });
    // Both this field and lastRefreshAgeSeconds are already optional, so a server without the
    // figure is left out of these families.
    perServer<double>(out, m, "morva_server_command_round_trip_seconds", "gauge",
                      "Seconds from the last echoed command's sending to its echo.",
                      [](S s) { return s.roundTripSeconds; });
    perServer<qint64>(out, m, "morva_server_down", "gauge",
                      "Whether the server-down alarm is raised for the server (1) or not (0).",
                      [](S s) { return std::optional<qint64>(s.down ? 1 : 0); });
    single(out, "morva_history_queue_records", "gauge", "Records waiting to be written to the history.",
           m.historyQueue);
    single(out, "morva_history_dropped_records_total", "counter",
           "Records left out of the history this run because its writer could not keep up.", m.historyDropped);
    single(out, "morva_irc_queue_lines", "gauge", "Lines waiting to be sent to the IRC channel.", m.ircQueue);
    single(out, "morva_irc_dropped_lines_total", "counter",
           "Lines for the IRC channel dropped this run because the queue was full.", m.ircDropped);
    single(out, "morva_webhook_queue_deliveries", "gauge", "Webhook deliveries waiting or under way.", m.webhookQueue);
    single(out, "morva_webhook_delivered_total", "counter", "Webhook deliveries a receiver accepted this run.",
           m.webhooksDelivered);
    single(out, "morva_webhook_failed_total", "counter",
           "Webhook deliveries given up this run (refused, or out of tries).", m.webhooksFailed);
    single(out, "morva_webhook_dropped_total", "counter",
           "Webhook deliveries dropped this run because the queue was full.", m.webhooksDropped);
    // webClients is always present, so wrapping it in an optional means this family is always
    // written.
    single(out, "morva_web_clients", "gauge", "Web console clients following the live feed.",
           std::optional<qint64>(m.webClients));
    single(out, "morva_process_cpu_seconds_total", "counter", "CPU time (user and system) this process has used.",
           m.cpuSeconds);
    single(out, "morva_process_resident_memory_bytes", "gauge", "Resident memory of this process.", m.residentBytes);
    return out;
}

} // namespace morva::metrics_text
