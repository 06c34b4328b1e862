/*
 * Runs the engine without a window: server, IRC and alert lines go to standard output as
 * tab-separated rows, and lines on standard input become commands. SIGINT and SIGTERM end it
 * through the same quit() as "#quit". A signal is turned into one byte on a socket pair whose read
 * end a QSocketNotifier watches, so the closing work runs in the event loop rather than in the
 * handler. Output is buffered and flushed once per event-loop turn.
 */
#include "headless_runner.h"

#include "admin/command_line.h"
#include "automation/admin_alert.h"
#include "automation/automation.h"
#include "core/connection_manager.h"
#include "core/text_codec.h"
#include "headless_field.h"
#include "history_commands.h"
#include "irc/irc_relay.h"
#include "root/engine.h"
#include "web/web_console_host.h"

#include <QCoreApplication>
#include <QTimer>

#include <optional>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace morva {

namespace {

// [0] is the read end watched by the notifier and [1] is written by the handler; both stay -1
// until installSignalHandlers succeeds, and they are shared by every runner in the process.
int signalPipe[2] = {-1, -1};

void onUnixSignal(int)
{
    // The handler does nothing but write(), which may be called from a signal handler; the byte's
    // value is never read, because only the readability matters.
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

} // namespace

void HeadlessPrompter::message(Kind kind, const QByteArray& text, const QByteArray& caption)
{
    // The caption is not shown; the text is converted from the server encoding to UTF-8 for the
    // terminal.
    const char* what = kind == Kind::Error ? "error" : kind == Kind::Warning ? "warning" : "info";
    std::fprintf(stderr, "morva: %s: %s\n", what, fromServer(text).toUtf8().constData());
    Q_UNUSED(caption);
}

HeadlessRunner::HeadlessRunner(Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
}

HeadlessRunner::~HeadlessRunner() = default;

void HeadlessRunner::installSignalHandlers()
{
    // Installs only once per process. If socketpair fails, no handler is set, and SIGINT and
    // SIGTERM keep their default action of ending the process.
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    struct sigaction sa = {};
    sa.sa_handler = onUnixSignal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void HeadlessRunner::start()
{
    installSignalHandlers();
    if (signalPipe[0] >= 0) {
        m_signals = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        connect(m_signals.get(), &QSocketNotifier::activated, this, &HeadlessRunner::onSignal);
    }
    // Servers added later are watched through serverCreated, and the loop covers the ones that
    // exist already.
    connect(&m_engine.servers(), &ServerTable::serverCreated, this, &HeadlessRunner::watchServer);
    for (int i = 0; i < m_engine.servers().count(); ++i)
        watchServer(i);
    // Without a window the engine itself follows the tab an alert asks for.
    connect(&m_engine.servers(), &ServerTable::currentRequested, this, &HeadlessRunner::selectTab);
    if (IrcRelay* irc = m_engine.irc())
        connect(&irc->console(), &IrcConsole::lineAppended, this,
                [this](const QByteArray& line) { print("irc", QByteArray(), line); });
    if (Automation* a = m_engine.automation())
        connect(&a->adminAlert(), &AdminAlert::alertRaised, this,
                [this](const QByteArray& title, const QList<QByteArray>& lines) {
                    // An alert row shows only its title and its last line, with an empty field
                    // when there are no lines.
                    print("alert", title, lines.isEmpty() ? QByteArray() : lines.last());
                });

    // Start-up runs after the output is wired, so the lines it produces are printed.
    m_engine.startUp();
    startWeb();

    // Input is read only after start-up and the web console have been set going.
    m_stdin = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_stdin.get(), &QSocketNotifier::activated, this, &HeadlessRunner::onStdin);
    // History answers go through the same buffered write() as console rows.
    m_historyCommands = std::make_unique<HistoryCommands>(m_engine.history(), &m_engine.playerNotes(),
                                                          [this](const QByteArray& out) { write(out); });
}

void HeadlessRunner::startWeb()
{
    // Any event other than Listening or NotStarted is reported as stopped.
    m_web = std::make_unique<WebConsoleHost>(m_engine, [](WebConsoleHost::Event event, const QString& detail) {
        // The rest of the service runs on without it.
        if (event == WebConsoleHost::Event::Listening)
            std::fprintf(stderr, "morva: info: web console at %s\n", detail.toUtf8().constData());
        else if (event == WebConsoleHost::Event::NotStarted)
            std::fprintf(stderr, "morva: error: web console: %s\n", detail.toUtf8().constData());
        else
            std::fprintf(stderr, "morva: info: web console stopped\n");
    });
    m_web->start();
}

void HeadlessRunner::watchServer(int index)
{
    // The console pointer is captured, not the index: the handler finds the console's position
    // again on each line, and a console no longer in the table prints nothing.
    ServerConsole* console = &m_engine.servers().at(index).console();
    connect(console, &ServerConsole::lineAppended, this, [this, console](const ConsoleLine& line) {
        ServerTable& servers = m_engine.servers();
        for (int i = 0; i < servers.count(); ++i)
            if (&servers.at(i).console() == console) {
                // Tab numbers count from 1.
                print(QByteArray::number(i + 1), servers.at(i).name(), line.text);
                return;
            }
    });
}

void HeadlessRunner::print(const QByteArray& tab, const QByteArray& name, const QByteArray& line)
{
    // The tab field is a number or a fixed word and is not escaped, while the name and the line
    // are converted from the server encoding and escaped.
    write(tab + '\t' + headlessField(fromServer(name).toUtf8()) + '\t' + headlessField(fromServer(line).toUtf8()) +
          '\n');
}

void HeadlessRunner::write(const QByteArray& out)
{
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // Out once the event loop has finished its turn, not per line: a busy second holds thousands.
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_flushScheduled = false;
            std::fflush(stdout);
        });
    }
}

void HeadlessRunner::selectTab(int index)
{
    // An index out of range is ignored.
    if (m_engine.servers().valid(index))
        m_engine.servers().setCurrent(index);
}

void HeadlessRunner::onStdin()
{
    char buf[4096];
    // Input may arrive in any pieces, so m_pending keeps an unfinished line until its newline
    // arrives.
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // End of input (0) and a read error (negative) both disable the notifier so it does not fire
    // again and again, and a last line with no newline still runs.
    if (n <= 0) {
        // End of input changes nothing: the runner goes on, as a service with no input does.
        m_stdin->setEnabled(false);
        if (!m_pending.isEmpty())
            command(std::exchange(m_pending, QByteArray()));
        return;
    }
    m_pending.append(buf, n);
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        // Lines ending in CRLF are accepted.
        if (line.endsWith('\r'))
            line.chop(1);
        command(line);
        // After "#quit", lines still buffered are not run.
        if (m_quitting)
            return;
    }
}

void HeadlessRunner::command(const QByteArray& raw)
{
    // History commands get the raw UTF-8 line first; every other command is converted to the
    // server encoding.
    if (m_historyCommands && m_historyCommands->handle(raw))
        return;
    const QByteArray line = toServer(QString::fromUtf8(raw));
    ServerTable& servers = m_engine.servers();
    // "2" or " 2 " gives index 1 when that tab exists, and a non-number or an unknown tab gives
    // -1.
    auto tabArg = [&](const QByteArray& rest) {
        bool ok = false;
        const int n = rest.trimmed().toInt(&ok);
        return ok && servers.valid(n - 1) ? n - 1 : -1;
    };
    // The tab's saved host, its port as text, and its password.
    auto storedFields = [&](int i) {
        const Server& s = servers.at(i);
        return ConnectionManager::Fields{s.connection().host(), QByteArray::number(s.connection().port()),
                                         s.password()};
    };
    ConnectionManager& c = m_engine.connections();
    // The text after "#word " when the line is that command; nullopt when it is another.
    auto argument = [&](const QByteArray& word) -> std::optional<QByteArray> {
        // "#connect" alone gives an empty argument, which tabArg turns into -1 and an error;
        // "#connectx" gives nullopt and later counts as an unknown command.
        if (line == word)
            return QByteArray();
        if (line.startsWith(word + ' '))
            return line.mid(word.size() + 1);
        return std::nullopt;
    };
    if (const auto tab = argument("#connect")) {
        if (const int i = tabArg(*tab); i >= 0)
            c.connectServer(i, storedFields(i));
        else
            error("#connect: no tab \"" + firstWord(tab->trimmed()) + '"');
    } else if (const auto tab = argument("#disconnect")) {
        if (const int i = tabArg(*tab); i >= 0)
            c.disconnectServer(i);
        else
            error("#disconnect: no tab \"" + firstWord(tab->trimmed()) + '"');
    } else if (line == "#connectall") {
        // Passes the current tab's stored fields.
        c.connectAll(storedFields(servers.current()));
    } else if (line == "#disconnectall") {
        c.disconnectAll();
    } else if (line == "#irc") {
        if (IrcRelay* irc = m_engine.irc())
            irc->toggleIrcConnection();
    } else if (line == "#quit") {
        quit();
    } else if (line.startsWith('#')) {
        error("unknown command " + firstWord(line));
    } else if (!line.trimmed().isEmpty()) {
        // "3 say hi" sends "say hi" to tab 3, and "3" alone submits empty text.
        const qsizetype space = line.indexOf(' ');
        const int i = tabArg(space < 0 ? line : line.left(space));
        if (i < 0)
            error("no tab \"" + firstWord(line) + '"');
        else if (m_engine.commandLine()) {
            // The tab is made current first, because submit() takes no tab.
            selectTab(i);
            m_engine.commandLine()->submit(space < 0 ? QByteArray() : line.mid(space + 1));
        }
    }
}

// The command's word as typed, up to a space or control character, so that the row it is shown in
// stays one row of three fields.
QByteArray HeadlessRunner::firstWord(const QByteArray& line)
{
    qsizetype end = 0;
    // Stops at a space, a control byte or DEL; bytes of 0x80 and above stay, so UTF-8 words are
    // kept whole.
    while (end < line.size() && uchar(line.at(end)) > ' ' && uchar(line.at(end)) != 0x7f)
        ++end;
    return line.left(end);
}

void HeadlessRunner::error(const QByteArray& what)
{
    // The name field is empty, which keeps the usual three fields.
    write("error\t\t" + headlessField(fromServer(what).toUtf8()) + '\n');
}

void HeadlessRunner::onSignal()
{
    char c;
    // Reading the byte empties the pipe, so the notifier does not fire again for the same signal.
    [[maybe_unused]] const auto n = ::read(signalPipe[0], &c, 1);
    quit();
}

void HeadlessRunner::quit()
{
    // A second signal, or "#quit" after a signal, does nothing.
    if (m_quitting)
        return;
    m_quitting = true;
    // No web request acts while the engine closes.
    if (m_web)
        m_web->stop();
    m_engine.raiseOnExit();
    m_engine.closeDown();
    std::fflush(stdout);
    // The bot's queued lines and its QUIT go out first (IrcClient::QuitWaitMs at most).
    IrcRelay* irc = m_engine.irc();
    // While the IRC client is still sending its QUIT, exit waits for its disconnected signal;
    // otherwise the loop ends at once.
    if (irc && irc->client().isQuitting()) {
        connect(&irc->client(), &IrcClient::disconnected, this, [] { QCoreApplication::exit(0); });
        return;
    }
    QCoreApplication::exit(0);
}

} // namespace morva
