// A soak run of the headless program: `morva --headless` with N tabs connected to N simulated servers
// (each a lively demo game that also sends R numbered lines a second; all in a few soldat-sim
// processes), event scripts on
// every kind of server event, script timers on every tab, and the IRC bot in a channel of a real
// ngircd where a test user talks to it. Runs for a given time and then checks that
//   - every tab's session log holds the load lines that morva printed for that tab, contiguous, in
//     order, and closed by "Session Close:";
//   - the scripts ran for every line, connect, join, chat, refresh and timer tick (files they write);
//   - the IRC bot announced every connect, answered every request, relayed timer messages to the
//     end and stayed connected until its own QUIT;
//   - RSS over the second half does not grow (long runs only: the consoles fill up first);
//   - morva ends with exit status 0 within a bound after "#quit".
// Prints lines, lines/s, RSS start/peak/end, morva's CPU time. Exit status 0 only when all hold.
//
//   bench_soak [--duration 600] [--servers 101] [--rate 100] [--sim-processes 1] [--sim-nice 10] [--warmup s]
//              [--morva path/to/morva] [--sim path/to/soldat-sim] [--keep]
#include "config/password_vault.h"
#include "core/server_console.h"
#include "core/server_table.h"
#include "core/wildcard.h"
#include "sim_servers.h"
#include "support/irc_test_client.h"
#include "support/ngircd_fixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace morva;
using morva::test::IrcTestClient;
using morva::test::NgircdFixture;

namespace {

// The channel is created in ngircd, joined by the test user, written into the IRC section of
// morva.ini and matched in every line the bot is expected to send, so all four places must agree.
const QByteArray Channel = "#soak";
// Written as Nick, and with a "2" appended as AltNick; the bot's messages and QUIT are matched by
// this nick, so a run where the bot fell back to the alternative nick would fail those checks.
const QByteArray BotNick = "soakbot";

// Each failed check adds one; main returns 1 and keeps the data folder when this is not zero at
// the end.
int failures = 0;

// Prints one result line and flushes it at once, so progress is visible while the run is still
// going.
void check(bool ok, const char* what, const QByteArray& detail = {})
{
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, detail.isEmpty() ? "" : ": ", detail.constData());
    std::fflush(stdout);
    failures += !ok;
}

// The parent folder is created first, so "script/..." and "logs/..." paths work on a fresh home;
// true only when every byte was written, and an empty array gives an empty file and true.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty list; blank lines are skipped and a trailing
// "\r" is removed, so files written with CRLF compare equal to literal strings.
QList<QByteArray> fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out;
    for (QByteArray line : f.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            out.append(line);
    }
    return out;
}

// "... load <seq> <ms>" (console and log lines carry the time prefix, script files do not).
bool parseLoad(const QByteArray& text, qint64& seq, qint64& stamp)
{
    // Only the first "load " is considered, and it must begin the text or follow a space: "1 load
    // 1200 1765780000000" gives seq 1200, while "download 5 6" is rejected because 'n' comes
    // before it.
    const qsizetype at = text.indexOf("load ");
    if (at < 0 || (at > 0 && text.at(at - 1) != ' '))
        return false;
    const QList<QByteArray> parts = text.mid(at + 5).trimmed().split(' ');
    bool ok1 = false, ok2 = false;
    seq = parts.value(0).toLongLong(&ok1);
    stamp = parts.value(1).toLongLong(&ok2);
    // Exactly two numeric fields after "load " are required, so a line with extra words after the
    // stamp does not count as a load line.
    return parts.size() == 2 && ok1 && ok2;
}

// The load lines of one tab, as far as contiguity is concerned: first, last, count, and the first
// place where a line did not follow its predecessor.
struct SeqRun {
    // All of these stay -1 or 0 until the first add; lastStamp is the second number of the newest
    // load line and is used for the lag figure.
    qint64 first = -1, last = -1, count = 0, lastStamp = 0;
    qint64 breakAt = -1; // seq that did not follow last + 1, -1 while none

    // Lines must arrive in order: 5, 6, 8 sets breakAt to 8 and keeps it, and later gaps do not
    // move it, so breakAt names the first gap only.
    void add(qint64 seq, qint64 stamp)
    {
        if (count > 0 && seq != last + 1 && breakAt < 0)
            breakAt = seq;
        if (count == 0)
            first = seq;
        last = seq;
        lastStamp = stamp;
        ++count;
    }
    // A run can also fail the count test without a recorded break, for instance when a seq
    // repeats: 5, 6, 6 has last - first + 1 = 2 but count 3.
    bool contiguous() const { return count > 0 && breakAt < 0 && last - first + 1 == count; }
    // breakAt and lastStamp are left out, so two runs with the same range and count compare equal
    // even if one of them has a gap.
    bool operator==(const SeqRun& o) const { return first == o.first && last == o.last && count == o.count; }
    QByteArray text() const
    {
        return QByteArray::number(count) + " lines " + QByteArray::number(first) + ".." + QByteArray::number(last) +
               (breakAt >= 0 ? " broken at " + QByteArray::number(breakAt) : QByteArray());
    }
};

// What morva printed for one tab.
struct TabSeen {
    QByteArray name;
    SeqRun load;
    // Counts load lines and every other line, and is compared with ServerConsole::DefaultMaxLines
    // to guess when the tab's console is full.
    qint64 lines = 0; // every console line printed for the tab
    // A count rather than a flag, so a tab that logged in twice is caught by the "logged in once"
    // check.
    int loggedIn = 0;
    bool disconnected = false;
};

struct ProcSample {
    // -1 marks a value that could not be read; the sampler drops samples whose RSS is not
    // positive.
    qint64 rssKb = -1;
    double cpuSeconds = -1;
};

ProcSample sampleProcess(qint64 pid)
{
    ProcSample s;
    // VmRSS is given in kB, and the kB values are kept as they are, divided by 1024 only when
    // printed as MB.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                s.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray all = stat.readAll();
        // After the command name in parentheses: field 3 (state) first; utime and stime are 14 and 15.
        const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            s.cpuSeconds = double(f[11].toLongLong() + f[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    return s;
}

// Events are processed between tests, at most 50 ms at a time, so morva's output and the IRC
// client keep being read while waiting; a condition that already holds returns true at once, even
// with ms = 0.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Counts lines from index `from` on for which BenneVan(pattern, line) holds; the patterns given
// here contain '*' and '?'.
int countLines(const QList<QByteArray>& lines, const QByteArray& pattern, qsizetype from = 0)
{
    int n = 0;
    for (qsizetype i = from; i < lines.size(); ++i)
        n += BenneVan(pattern, lines.at(i));
    return n;
}

// The data folder: scripts on the server and IRC events, timers on every tab, one tab per server.
bool writeDataFolder(const QString& home, const std::vector<quint16>& ports, quint16 ircPort,
                     const QByteArray& storedPass)
{
    // Scripts and the ini are written with CRLF line ends, the last line included.
    const QByteArray crlf = "\r\n";
    auto script = [&](const char* name, const QList<QByteArray>& lines) {
        return writeFile(home + "/script/" + name, lines.join(crlf) + crlf);
    };
    bool ok = true;
    // Only lines whose number ends in 00 are written to a file, which keeps the file small at high
    // rates while still covering every line; hundredsByTab reads it back. The other two ifs have
    // empty bodies and are there only to be evaluated for each line.
    ok &= script("OnData.txt", {"# every line: a few tests on its variables, one file line per hundred",
                                "if $DATA = load *00 *", "WRITEFILE soak_hundreds.txt $SERVER_NUM $DATA", "endif",
                                "if $SERVER_PORT > 0", "endif", "if $DATA <> REFRESHX", "endif"});
    ok &= script("OnConnect.txt", {"WRITEFILE soak_connects.txt $SERVER_NUM $SERVER_PORT"});
    ok &= script("OnPlayerJoin.txt",
                 {"WRITEFILE soak_joins.txt $SERVER_NUM $PLAYER_NAME $PLAYER_IP", "/say Welcome $PLAYER_NAME"});
    ok &= script("OnPlayerSpeak.txt", {"WRITEFILE soak_chat.txt $SERVER_NUM $PLAYER_NAME $TEAMCHAT",
                                       "if $MESSAGE = *gg*", "/say gg $PLAYER_NAME", "endif"});
    ok &= script("OnRefresh.txt", {"if $ALPHA_PLAYERS > $BRAVO_PLAYERS", "write alpha leads on $SERVER_NAME", "endif"});
    // The TIMER line starts the burst timer from OnLoad; later the check expects exactly three
    // lines in soak_burst.txt, each beginning with server number 1.
    ok &= script("OnLoad.txt", {"WRITEFILE soak_load.txt loaded $SERVER_COUNT", "TIMER burst 3 1 script\\burst.txt"});
    ok &= script("OnExit.txt", {"WRITEFILE soak_exit.txt exit $SERVER_COUNT"});
    ok &= script("OnIRCJoin.txt", {"IRCmsg ready on $SERVER_COUNT servers"});
    // A request "!say hello 7" from the test user should come back as "relayed 7 from soaker to
    // soak1"; the relay check builds exactly that text.
    ok &= script("OnIRCMessage.txt", {"if $$1 = !say", "IRCmsg relayed $$3 from $SENDER_NAME to $SERVER_NAME",
                                      "/say irc $SENDER_NAME: $$2 $$3", "endif"});
    ok &= script("burst.txt", {"WRITEFILE soak_burst.txt $SERVER_NUM $CLOCK"});
    // Runs on every tab every 2000 ms through each tab's TIMERS section.
    ok &= script("tick.txt", {"WRITEFILE soak_ticks.txt $SERVER_NUM $CLOCK", "/say tick $SERVER_NUM"});
    ok &= script("irctick.txt", {"IRCmsg tick $SERVER_NAME"});

    QByteArray ini;
    auto line = [&](const QByteArray& text) { ini += text + crlf; };
    line("[ADMIN]");
    line("Refresh=1");
    line("RefreshTime=5");
    line("AutoUpdate=0");
    // LastUpdate is set to today's date, written together with AutoUpdate=0.
    line("LastUpdate=" + QDate::currentDate().toString(Qt::ISODate).toLatin1());
    line("TabIndex=0");
    // The index k of each name in this array is the number used in its EventFile and EventOn keys.
    const char* global[] = {"OnLoad", "OnExit", "OnIRCMessage", "OnIRCJoin"};
    for (int k = 0; k < 4; ++k) {
        line("EventFile" + QByteArray::number(k) + "=script\\" + global[k] + ".txt");
        line("EventOn" + QByteArray::number(k) + "=1");
    }
    line("[IRC]");
    line("IP=127.0.0.1");
    line("Port=" + QByteArray::number(ircPort));
    line("Nick=" + BotNick);
    line("AltNick=" + BotNick + "2");
    line("Prefix=!");
    line("Channel=" + Channel);
    line("QNetAuth=0");
    // The same event numbers and script names are written into every tab's EVENTS section.
    const std::map<int, const char*> events = {
        {2, "OnConnect"}, {5, "OnPlayerJoin"}, {7, "OnPlayerSpeak"}, {11, "OnData"}, {12, "OnRefresh"}};
    for (size_t n = 0; n < ports.size(); ++n) {
        const QByteArray num = QByteArray::number(qsizetype(n));
        line("[TAB" + num + "]");
        line("SavePass=1");
        line("Logging=1");
        // Tab names are soak1, soak2 and so on; the relay check expects soak1, and the IRC tick
        // pattern "tick soak?" matches only one-digit names.
        line("Name=soak" + QByteArray::number(qsizetype(n) + 1));
        line("Host=127.0.0.1");
        line("Port=" + QByteArray::number(ports[n]));
        // The password is written already protected with the run's key file, which morva gets
        // through MORVA_KEY_FILE.
        line("Pass=" + storedPass);
        line("[TIMERS" + num + "]");
        line("TimerName0=tick");
        line("ScriptFile0=script\\tick.txt");
        line("Interval0=2000");
        line("Enabled0=-1");
        line("Loop0=0");
        // Only the first three tabs, soak1 to soak3, also get the IRC tick timer, which is what
        // the one-character '?' in the tick pattern expects.
        if (n < 3) {
            line("TimerName1=irc");
            line("ScriptFile1=script\\irctick.txt");
            line("Interval1=5000");
            line("Enabled1=-1");
            line("Loop1=0");
        }
        line("[EVENTS" + num + "]");
        for (const auto& [k, name] : events) {
            line("EventFile" + QByteArray::number(k) + "=script\\" + name + ".txt");
            line("EventOn" + QByteArray::number(k) + "=1");
        }
    }
    ok &= writeFile(home + "/morva.ini", ini);
    // Both lists are written empty, so the folder holds them from the start.
    ok &= writeFile(home + "/botlist.txt", {});
    ok &= writeFile(home + "/maplist.txt", {});
    return ok;
}

// Per tab number (1-based): the values of "<num> load <seq> <ms>" lines of a script's file.
std::map<int, std::set<qint64>> hundredsByTab(const QString& path)
{
    // The tab number comes from the text before the first space, as written by "$SERVER_NUM
    // $DATA".
    std::map<int, std::set<qint64>> out;
    for (const QByteArray& l : fileLines(path)) {
        qint64 seq = 0, stamp = 0;
        if (parseLoad(l, seq, stamp))
            out[l.left(l.indexOf(' ')).toInt()].insert(seq);
    }
    return out;
}

// Counts lines per leading number, which gives one count per tab for the connects and ticks files.
std::map<int, int> countByTab(const QString& path)
{
    std::map<int, int> out;
    for (const QByteArray& l : fileLines(path))
        ++out[l.left(l.indexOf(' ')).toInt()];
    return out;
}

// The window is half-open, [from, to); -1 for an empty window, which main reads as "not judged".
double meanRss(const std::vector<std::pair<double, qint64>>& samples, double from, double to)
{
    double sum = 0;
    int n = 0;
    for (const auto& [t, kb] : samples)
        if (t >= from && t < to) {
            sum += double(kb);
            ++n;
        }
    return n ? sum / n : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering keeps printf output in step with the progress shown, even when stdout is a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows as it happens, also in a pipe
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"duration", "Seconds of load after every tab has logged in.", "s", "600"});
    parser.addOption({"slots", "Tabs, one server each.", "n", QString::number(ServerTable::MaxServers)});
    parser.addOption({"rate", "Load lines a second each server sends.", "r", "100"});
    parser.addOption({"sim-nice", "Niceness of the soldat-sim processes.", "n", "10"});
    parser.addOption({"sim-processes", "soldat-sim processes the servers are shared among.", "n", "1"});
    parser.addOption({"warmup",
                      "Seconds of load before memory is judged, at the least (it also waits until every "
                      "console is full).",
                      "s", "60"});
    parser.addOption({"morva", "The morva executable.", "path", QStringLiteral(MORVA_PATH)});
    parser.addOption({"sim", "The soldat-sim executable.", "path", QStringLiteral(SOLDAT_SIM_PATH)});
    parser.addOption({"keep", "Keep the data folder."});
    parser.process(app);
    // The duration is at least 10 s, the slot count lies in 1 to ServerTable::MaxServers, and
    // there are never more soldat-sim processes than slots.
    const int duration = std::max(10, parser.value("duration").toInt());
    const int slots = std::clamp(parser.value("slots").toInt(), 1, ServerTable::MaxServers);
    const int rate = std::max(1, parser.value("rate").toInt());
    const int simNice = parser.value("sim-nice").toInt();
    const int simProcesses = std::clamp(parser.value("sim-processes").toInt(), 1, std::max(1, slots));
    const int warmup = parser.value("warmup").toInt();

    QTemporaryDir base;
    // The folder outlives the QTemporaryDir and is removed only at the end of a passed run without
    // --keep, so the early error returns always leave it behind for inspection.
    base.setAutoRemove(false);
    const QString home = base.path() + "/home";
    const QString keyFile = base.path() + "/key/secret.key";
    std::printf("data folder: %s\n", qPrintable(home));

    // The servers: one shell starts them all (one child to watch), each a demo game under load.
    QProcess servers;
    const SimServers sims{.program = parser.value("sim"),
                          .servers = slots,
                          .processes = simProcesses,
                          .rate = rate,
                          .nice = simNice,
                          .demo = true,
                          .startMs = 120000};
    // Each port is one server; fewer ports than slots means some servers did not start, and the
    // run stops.
    const std::vector<quint16> ports = sims.start(servers);
    if (int(ports.size()) < slots) {
        std::fprintf(stderr, "bench_soak: only %zu of %d servers started\n", ports.size(), slots);
        return 1;
    }

    std::printf("%d servers listening in %d soldat-sim processes\n", slots, simProcesses);
    NgircdFixture ngircd;
    if (!ngircd.start({{Channel, {}}})) {
        std::fprintf(stderr, "bench_soak: %s\n", qPrintable(ngircd.errorString()));
        return 1;
    }
    IrcTestClient user("soaker");
    if (!user.connectTo(ngircd.port()) || !user.join(Channel)) {
        std::fprintf(stderr, "bench_soak: the test user cannot join %s\n", Channel.constData());
        return 1;
    }

    std::printf("ngircd on port %u, test user in %s\n", ngircd.port(), Channel.constData());
    // The password in the stored form, under a key that only this run and its morva use.
    qputenv("MORVA_KEY_FILE", keyFile.toLocal8Bit());
    const std::optional<QByteArray> stored = PasswordVault(keyFile).protect("secret");
    if (!stored || !writeDataFolder(home, ports, ngircd.port(), *stored)) {
        std::fprintf(stderr, "bench_soak: cannot write the data folder\n");
        return 1;
    }

    // morva, its standard output read as it comes so the pipe never fills.
    std::vector<TabSeen> tabs(static_cast<size_t>(slots));
    QList<QByteArray> ircOut;
    qint64 linesOut = 0, loadOut = 0;
    QByteArray pending;
    QProcess morvaProc;
    // Output is collected in pending until a newline ends a line, and any partial line is kept for
    // the next read. A line is "<tab>\t<name>\t<text>" or "irc\t...\t<text>"; lines with fewer
    // than two tabs count only in linesOut, and tab numbers outside 1..slots are ignored.
    auto readOut = [&] {
        pending += morvaProc.readAllStandardOutput();
        qsizetype start = 0, nl;
        while ((nl = pending.indexOf('\n', start)) >= 0) {
            const QByteArray l = pending.mid(start, nl - start);
            start = nl + 1;
            ++linesOut;
            const qsizetype t1 = l.indexOf('\t'), t2 = t1 < 0 ? -1 : l.indexOf('\t', t1 + 1);
            if (t2 < 0)
                continue;
            const QByteArray text = l.mid(t2 + 1);
            if (l.startsWith("irc\t")) {
                ircOut.append(text);
                continue;
            }
            const int tab = l.left(t1).toInt();
            if (tab < 1 || tab > slots)
                continue;
            TabSeen& seen = tabs[size_t(tab - 1)];
            // The name is refreshed on every line and later gives the session log path,
            // logs/<name>.txt.
            seen.name = l.mid(t1 + 1, t2 - t1 - 1);
            ++seen.lines;
            qint64 seq = 0, stamp = 0;
            if (parseLoad(text, seq, stamp)) {
                seen.load.add(seq, stamp);
                ++loadOut;
            } else if (text.endsWith(") Succesfully logged in.")) {
                ++seen.loggedIn;
            } else if (text.contains(") Disconnected from ")) {
                seen.disconnected = true;
            }
        }
        pending.remove(0, start);
    };
    QObject::connect(&morvaProc, &QProcess::readyReadStandardOutput, &app, readOut);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MORVA_KEY_FILE"), keyFile);
    // An inherited MORVA_HOME is not passed on; the data folder is named only by --home.
    env.remove(QStringLiteral("MORVA_HOME"));
    morvaProc.setProcessEnvironment(env);
    // Only stdout is read and parsed; morva's stderr goes straight to this process's stderr.
    morvaProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child before exec, so morva receives SIGTERM if this process dies first.
    morvaProc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    morvaProc.start(parser.value("morva"), {QStringLiteral("--headless"), QStringLiteral("--home"), home});
    if (!morvaProc.waitForStarted(10000)) {
        std::fprintf(stderr, "bench_soak: morva did not start: %s\n", qPrintable(morvaProc.errorString()));
        return 1;
    }
    const qint64 pid = morvaProc.processId();
    // Commands go to morva's stdin, one per line.
    auto send = [&](const QByteArray& l) { morvaProc.write(l + '\n'); };

    // The bot first, so that it announces every connect; then every tab.
    send("#irc");
    const QByteArray botSays = ":" + BotNick + "!* PRIVMSG " + Channel + " :";
    check(!user.waitForLine(botSays + "ready on " + QByteArray::number(slots) + " servers", 30000).isEmpty(),
          "the IRC bot joins the channel and runs OnIRCJoin");
    send("#connectall");
    QElapsedTimer connectTime;
    connectTime.start();
    // A tab counts as in only once a load line has been parsed for it, not merely when it logged
    // in; the wait allows 120 s.
    const bool allIn = waitFor(
        [&] { return std::all_of(tabs.begin(), tabs.end(), [](const TabSeen& t) { return t.load.count > 0; }); },
        120000);
    const qsizetype receiving =
        std::count_if(tabs.begin(), tabs.end(), [](const TabSeen& t) { return t.load.count > 0; });
    const qsizetype loggedIn = std::count_if(tabs.begin(), tabs.end(), [](const TabSeen& t) { return t.loggedIn > 0; });
    check(allIn, "every tab logs in and receives load lines",
          QByteArray::number(loggedIn) + " logged in, " + QByteArray::number(receiving) + " receiving");
    // Without every tab in, the later checks mean nothing, so the run stops here after ending the
    // servers and morva.
    if (!allIn) {
        servers.terminate();
        servers.waitForFinished(20000);
        morvaProc.kill();
        morvaProc.waitForFinished();
        return 1;
    }
    std::printf("slots: %d, %d soldat-sim demo games (nice %d) at %d load lines/s each, duration %d s, memory judged "
                "after %d s at the earliest\nall tabs receiving after %lld ms\n",
                slots, slots, simNice, rate, duration, warmup, connectTime.elapsed());
    std::fflush(stdout);

    // The load: RSS every 5 s, the test user asking the bot now and then, a look at halftime.
    std::vector<std::pair<double, qint64>> rss;
    // The CPU time at the start of the load is kept, so that only the load phase is reported.
    ProcSample last = sampleProcess(pid);
    const double cpuAtStart = last.cpuSeconds;
    const qint64 linesAtStart = loadOut;
    QElapsedTimer wall;
    wall.start();
    QTimer sampler;
    // Samples with unreadable RSS are dropped, and last keeps the newest good sample.
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        const ProcSample s = sampleProcess(pid);
        if (s.rssKb > 0) {
            rss.emplace_back(double(wall.elapsed()) / 1000.0, s.rssKb);
            last = s;
        }
    });
    // A console keeps its last lines only, so it grows until it holds that many: memory is judged
    // from the moment every console is full, as far as the lines morva printed show.
    double consolesFull = -1;
    // This runs on the same timer, so consolesFull is only known to within 5 s; it stays -1 if
    // some tab never prints DefaultMaxLines lines.
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        if (consolesFull < 0 && std::all_of(tabs.begin(), tabs.end(),
                                            [](const TabSeen& t) { return t.lines >= ServerConsole::DefaultMaxLines; }))
            consolesFull = double(wall.elapsed()) / 1000.0;
    });
    sampler.start(5000);
    int asked = 0;
    QTimer chatter;
    // One numbered request every 3 s; asked is both the next number and the count of requests
    // sent.
    QObject::connect(&chatter, &QTimer::timeout, &app,
                     [&] { user.say(Channel, "!say hello " + QByteArray::number(++asked)); });
    chatter.start(3000);
    qsizetype ircAtHalf = 0;
    int ticksAtHalf = 0;
    // Fires at half the duration, 300000 ms for a 600 s run; the counts taken here let the checks
    // show that the IRC and script ticks still ran in the second half.
    QTimer::singleShot(duration * 500, &app, [&] {
        ircAtHalf = user.lines().size();
        ticksAtHalf = int(fileLines(home + "/soak_ticks.txt").size());
    });
    // The event loop runs for the whole load and delivers output, samples and chatter until this
    // quit.
    QTimer::singleShot(duration * 1000, &app, &QCoreApplication::quit);
    app.exec();
    chatter.stop();
    sampler.stop();
    const double loadSeconds = double(wall.elapsed()) / 1000.0;
    const qint64 loadLines = loadOut - linesAtStart;

    // Every request answered before the tabs go (the answer is sent before the server command).
    const bool answered = waitFor(
        [&] { return countLines(user.lines(), botSays + "relayed " + QByteArray::number(asked) + " from *") > 0; },
        30000);
    const ProcSample beforeEnd = sampleProcess(pid);
    // Taken before the disconnect, so worstLagMs measures how far each tab's last load stamp lies
    // behind this moment.
    const qint64 endMs = QDateTime::currentMSecsSinceEpoch();
    send("#disconnectall");
    const bool allOut = waitFor(
        [&] { return std::all_of(tabs.begin(), tabs.end(), [](const TabSeen& t) { return t.disconnected; }); }, 60000);
    qint64 worstLagMs = 0;
    for (const TabSeen& t : tabs)
        worstLagMs = std::max(worstLagMs, endMs - t.load.lastStamp);
    // Checked after #disconnectall and before #quit: no QUIT from the bot yet, and no
    // "Disconnected." on the IRC console.
    const bool botUpBeforeQuit = user.isConnected() && countLines(user.lines(), ":" + BotNick + "!* QUIT *") == 0 &&
                                 countLines(ircOut, "* Disconnected.") == 0;
    QElapsedTimer quitTime;
    quitTime.start();
    send("#quit");
    const bool exited = waitFor([&] { return morvaProc.state() == QProcess::NotRunning; }, 60000);
    const qint64 quitMs = quitTime.elapsed();
    if (!exited) {
        morvaProc.kill();
        morvaProc.waitForFinished(10000);
    }
    // Reads whatever morva printed last before it exited, which may not have been delivered while
    // waiting.
    readOut();
    const bool botQuit = !user.waitForLine(":" + BotNick + "!* QUIT :*Enough fun for me today.*", 10000).isEmpty();
    // Both transcripts are saved in the data folder for reading after a failed run.
    writeFile(home + "/irc_user.txt", user.lines().join('\n') + '\n');
    writeFile(home + "/irc_console.txt", ircOut.join('\n') + '\n');
    servers.terminate();
    if (!servers.waitForFinished(20000))
        servers.kill();
    ngircd.stop();

    // The checks.
    std::printf("\n");
    check(exited && morvaProc.exitStatus() == QProcess::NormalExit && morvaProc.exitCode() == 0,
          "morva ends with status 0 after #quit",
          QByteArray::number(quitMs) + " ms, status " + QByteArray::number(morvaProc.exitCode()));
    check(allOut, "#disconnectall closes every tab");

    int badLogs = 0, badShown = 0, badLogins = 0, badHundreds = 0;
    const auto hundreds = hundredsByTab(home + "/soak_hundreds.txt");
    for (int i = 0; i < slots; ++i) {
        const TabSeen& t = tabs[size_t(i)];
        SeqRun logged;
        // Log lines carry a time prefix, which parseLoad skips by searching for "load ".
        const QList<QByteArray> log = fileLines(home + "/logs/" + QString::fromLatin1(t.name) + ".txt");
        for (const QByteArray& l : log) {
            qint64 seq = 0, stamp = 0;
            if (parseLoad(l, seq, stamp))
                logged.add(seq, stamp);
        }
        // fileLines drops blank lines, so this is the last non-empty line of the log.
        const bool closed = !log.isEmpty() && log.constLast().startsWith("Session Close: ");
        if (!t.load.contiguous()) {
            ++badShown;
            std::printf("  tab %d printed %s\n", i + 1, t.load.text().constData());
        }
        // The log must be contiguous, cover exactly the first, last and count of what was printed,
        // and end with the close line; any one of these failing counts the tab.
        if (!logged.contiguous() || !(logged == t.load) || !closed) {
            ++badLogs;
            std::printf("  tab %d: log %s (%s), printed %s\n", i + 1, logged.text().constData(),
                        closed ? "closed" : "not closed", t.load.text().constData());
        }
        // Both a tab that never logged in and one that logged in twice count here.
        if (t.loggedIn != 1)
            ++badLogins;
        // OnData wrote one file line for each load line whose number ends in 00.
        std::set<qint64> want;
        // The first seq is rounded up to a hundred: first 1234, last 1530 gives 1300, 1400 and
        // 1500. A missing or an extra file line makes the sets differ.
        for (qint64 s = (t.load.first + 99) / 100 * 100; s <= t.load.last; s += 100)
            want.insert(s);
        const auto it = hundreds.find(i + 1);
        if ((it == hundreds.end() ? std::set<qint64>() : it->second) != want)
            ++badHundreds;
    }
    check(badShown == 0, "every tab's load lines on standard output are contiguous",
          QByteArray::number(badShown) + " tabs with gaps");
    check(badLogs == 0, "every session log holds exactly the load lines printed for its tab, and is closed",
          QByteArray::number(badLogs) + " of " + QByteArray::number(slots) + " differ");
    check(badLogins == 0, "every tab logged in once", QByteArray::number(badLogins) + " did not");
    check(badHundreds == 0, "OnData ran for every line (one file line per hundred, per tab)",
          QByteArray::number(badHundreds) + " tabs differ");

    const auto connects = countByTab(home + "/soak_connects.txt");
    // Needs one entry per tab with a count of exactly one, so a reconnect that ran OnConnect again
    // fails this.
    check(int(connects.size()) == slots &&
              std::all_of(connects.begin(), connects.end(), [](const auto& c) { return c.second == 1; }),
          "OnConnect ran once for every tab");
    check(fileLines(home + "/soak_load.txt") == QList<QByteArray>{"loaded " + QByteArray::number(slots)},
          "OnLoad ran once");
    check(fileLines(home + "/soak_exit.txt") == QList<QByteArray>{"exit " + QByteArray::number(slots)},
          "OnExit ran once at #quit");
    const QList<QByteArray> burst = fileLines(home + "/soak_burst.txt");
    check(burst.size() == 3 &&
              std::all_of(burst.begin(), burst.end(), [](const QByteArray& l) { return l.startsWith("1 "); }),
          "a TIMER statement's timer ran its three times", QByteArray::number(burst.size()) + " runs");
    const int joins = int(fileLines(home + "/soak_joins.txt").size());
    const int chats = int(fileLines(home + "/soak_chat.txt").size());
    check(joins > 0 && chats > 0, "OnPlayerJoin and OnPlayerSpeak ran",
          QByteArray::number(joins) + " joins, " + QByteArray::number(chats) + " chat lines");
    const auto ticks = countByTab(home + "/soak_ticks.txt");
    int ticksTotal = 0;
    for (const auto& [tab, n] : ticks)
        ticksTotal += n;
    // Every tab must have at least one tick, some ticks before halftime, and more by the end than
    // at halftime.
    check(int(ticks.size()) == slots && ticksAtHalf > 0 && ticksTotal > ticksAtHalf,
          "script timers ran on every tab, in both halves of the run",
          QByteArray::number(ticksTotal) + " ticks, " + QByteArray::number(ticksAtHalf) + " by halftime");

    std::set<QByteArray> announced, connected;
    for (const QByteArray& l : user.lines()) {
        if (BenneVan(botSays + "Connecting to 127.0.0.1:*...", l))
            announced.insert(l.mid(l.lastIndexOf(':') + 1).chopped(3));
        else if (BenneVan(botSays + "Connected to 127.0.0.1:*", l))
            connected.insert(l.mid(l.lastIndexOf(':') + 1));
    }
    // The bot's send queue is bounded: what a burst of logins overflows is dropped, and counted
    // on the IRC console.
    qsizetype dropped = 0;
    for (const QByteArray& l : ircOut)
        if (BenneVan("(*) * * lines not sent: the IRC send queue was full.", l)) {
            // For a line like "(...) * 7 lines not sent: ..." n points just past ") * ", so the
            // number up to the next space, 7, is added.
            const qsizetype n = l.indexOf(") * ") + 4;
            dropped += l.mid(n, l.indexOf(' ', n) - n).toLongLong();
        }
    std::set<QByteArray> portSet;
    for (quint16 p : ports)
        portSet.insert(QByteArray::number(p));
    // Both sets are sorted, as std::includes requires; every announced login must be one of the
    // servers' ports.
    const bool connectedSubset = std::includes(portSet.begin(), portSet.end(), connected.begin(), connected.end());
    // The connect of the selected tab is announced; every login is, or is counted as dropped.
    check(announced == std::set<QByteArray>{QByteArray::number(ports.front())} && connectedSubset &&
              qsizetype(connected.size()) + dropped >= qsizetype(portSet.size()),
          "the bot announced the selected tab's connect and every login, or counted it as dropped",
          QByteArray::number(qsizetype(announced.size())) + " connecting, " +
              QByteArray::number(qsizetype(connected.size())) + " connected, " + QByteArray::number(dropped) +
              " dropped");
    // Each request number must be relayed exactly once, so both a lost and a doubled answer lower
    // the count.
    int relayed = 0;
    for (int n = 1; n <= asked; ++n)
        relayed +=
            countLines(user.lines(), botSays + "relayed " + QByteArray::number(n) + " from soaker to soak1") == 1;
    check(answered && asked > 0 && relayed == asked, "the bot answered every request through OnIRCMessage",
          QByteArray::number(relayed) + " of " + QByteArray::number(asked));
    // Only the lines the test user had seen by halftime count as the first half.
    const int ircTicksFirst = countLines(user.lines().mid(0, ircAtHalf), botSays + "tick soak?");
    const int ircTicks = countLines(user.lines(), botSays + "tick soak?");
    check(ircTicksFirst > 0 && ircTicks > ircTicksFirst, "timer messages reached the channel in both halves",
          QByteArray::number(ircTicks) + " messages");
    check(botUpBeforeQuit && botQuit, "the bot stayed connected until it quit at #quit");

    // Memory: after the consoles are full, the last minute is not above the first one.
    qint64 peak = 0;
    for (const auto& [t, kb] : rss)
        peak = std::max(peak, kb);
    // Memory is judged from the later of the warmup and 30 s after the consoles filled; the first
    // minute is [judgedFrom, +60) and the last is the final 60 s of the load.
    const double judgedFrom = std::max(double(warmup), consolesFull + 30);
    const double firstMinute = meanRss(rss, judgedFrom, judgedFrom + 60);
    const double lastMinute = meanRss(rss, loadSeconds - 60, loadSeconds + 1);
    std::printf("\nRSS series (MB):");
    // About twenty points of the series are printed, with a step of at least one sample.
    for (size_t i = 0; i < rss.size(); i += std::max<size_t>(1, rss.size() / 20))
        std::printf(" %.0fs=%.1f", rss[i].first, double(rss[i].second) / 1024.0);
    std::printf("\n");
    // At least 150 s must lie between judgedFrom and the end, so that the two windows are well
    // apart; otherwise memory is only reported and not judged.
    if (consolesFull >= 0 && loadSeconds - judgedFrom >= 150 && firstMinute > 0 && lastMinute > 0) {
        const double growth = lastMinute - firstMinute;
        // Values are in kB; growth may be 2% of the first minute or 4096 kB, whichever is larger:
        // a first minute of 200000 kB allows 4096 kB, since 2% would be only 4000.
        check(growth <= std::max(0.02 * firstMinute, 4096.0), "memory flat after the consoles filled",
              QByteArray::number(firstMinute / 1024.0, 'f', 1) + " MB in the first minute after " +
                  QByteArray::number(judgedFrom, 'f', 0) + " s, " + QByteArray::number(lastMinute / 1024.0, 'f', 1) +
                  " MB in the last minute");
    } else {
        std::printf("memory: not judged, the run is too short to see past the consoles filling (full after %.0f s)\n",
                    consolesFull);
    }

    // CPU is measured from the start of the load to just before #disconnectall, so login and
    // shutdown are left out.
    const double cpu = beforeEnd.cpuSeconds - cpuAtStart;
    std::printf("\nmorva printed %lld lines, %lld load lines during the load (%.0f lines/s over %.0f s)\n", linesOut,
                loadLines, double(loadLines) / loadSeconds, loadSeconds);
    std::printf("RSS: start %.1f MB, peak %.1f MB, end %.1f MB\n",
                rss.empty() ? 0.0 : double(rss.front().second) / 1024.0, double(peak) / 1024.0,
                double(beforeEnd.rssKb) / 1024.0);
    std::printf("morva CPU: %.1f s in %.0f s of load (%.0f%% of one core), %.1f s in total\n", cpu, loadSeconds,
                100.0 * cpu / loadSeconds, beforeEnd.cpuSeconds);
    std::printf("last load line behind its server at #disconnectall: at most %.1f s\n", double(worstLagMs) / 1000.0);
    std::printf("IRC: %lld lines seen by the test user, %d requests answered, %d timer messages\n",
                qint64(user.lines().size()), relayed, ircTicks);
    std::printf("%s: %d check(s) failed\n", failures ? "SOAK FAILED" : "soak passed", failures);
    // The folder is removed only when every check passed and --keep was not given.
    if (!parser.isSet("keep") && failures == 0)
        base.remove();
    else
        std::printf("data folder kept: %s\n", qPrintable(home));
    return failures ? 1 : 0;
}
