/*
 * Runs the web console's tools for accounts, tokens and the certificate against the account store
 * file in the data folder. runWebAccountTool creates the folder for the tools that write, then
 * dispatches on the mode. Most changes go through change(), which loads, edits and saves, retrying
 * when a save fails. Passwords come from the terminal with echo off, or from one line of piped
 * input. TOTP enrolment prints a QR code, the URI, the secret and recovery codes, and on a
 * terminal it saves only after a current code is confirmed.
 */
#include "web_account_tools.h"

#include "program_options.h"
#include "terminal_qr.h"
#include "web_cert.h"

#include "config/data_dir.h"
#include "config/web_role.h"
#include "web/account_store.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <functional>
#include <optional>

#include <termios.h>
#include <unistd.h>

namespace morva {

namespace {

using Mode = ProgramOptions::Mode;

// Always returns 1, so callers can write "return failed(...)".
int failed(const QString& message)
{
    std::fprintf(stderr, "morva: %s\n", message.toUtf8().constData());
    return 1;
}

// One line of standard input without its line end; nothing at the end of input.
std::optional<QByteArray> readLine()
{
    // Reads in 256-byte chunks until a newline. Trailing '\n' and '\r' are stripped, so CRLF input
    // works. An empty line gives an empty array; nullopt only when input ends before anything is
    // read.
    QByteArray line;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, stdin)) {
        line += chunk;
        if (line.endsWith('\n'))
            break;
    }
    if (line.isEmpty())
        return std::nullopt;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A line typed on the terminal with its echo off (the prompt on standard error). The echo goes off
// before the prompt shows, and nothing typed ahead is thrown away (a pasted password comes fast).
std::optional<QByteArray> readHidden(const char* prompt)
{
    termios saved{};
    // When standard input is not a terminal, tcgetattr fails and the terminal settings are left
    // alone, but the prompt still shows.
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL keeps echoing the newline, so what is printed next starts on its own line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const auto line = readLine();
    // The saved settings are restored even when input ended while reading.
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return line;
}

// The new password: typed twice on a terminal, else one line of standard input (for scripts).
std::optional<QByteArray> readPassword(const QByteArray& name, QString& error)
{
    if (!::isatty(STDIN_FILENO)) {
        const auto line = readLine();
        // Piped input that is empty, or already at its end, is refused rather than used as an
        // empty password.
        if (!line || line->isEmpty()) {
            error = QStringLiteral("no password on standard input (one line is read): an account without one "
                                   "would let anyone in");
            return std::nullopt;
        }
        return line;
    }
    const QByteArray prompt = "Password for " + name + ": ";
    const auto first = readHidden(prompt.constData());
    if (!first || first->isEmpty()) {
        error = QStringLiteral("the password is empty: an account without one would let anyone in");
        return std::nullopt;
    }
    const auto second = readHidden("The same again: ");
    // End of input at the second prompt counts as a mismatch.
    if (!second || *second != *first) {
        error = QStringLiteral("the two passwords differ; nothing was changed");
        return std::nullopt;
    }
    return first;
}

std::optional<WebRole> roleOf(const ProgramOptions& o, const char* tool, QString& error)
{
    // Both a missing and an unknown role give nullopt, each with its own message in error.
    if (o.role.isEmpty()) {
        error = QStringLiteral("%1 needs --role ROLE (owner, admin, moderator or viewer)").arg(QLatin1String(tool));
        return std::nullopt;
    }
    const auto role = roleNamed(o.role);
    if (!role)
        error = QStringLiteral("unknown role \"%1\": use owner, admin, moderator or viewer")
                    .arg(QString::fromLocal8Bit(o.role));
    return role;
}

// The groups of --groups (none: every server).
std::optional<QStringList> groupsOf(const ProgramOptions& o, QString& error)
{
    const auto groups = AccountStore::parseGroups(QString::fromLocal8Bit(o.groups), error);
    if (!groups)
        error = QStringLiteral("--groups: ") + error;
    return groups;
}

// " eu, ctf" after a name in the lists; nothing for every server.
QByteArray groupsText(const QStringList& groups)
{
    // For example, {eu, ctf} gives "groups eu,ctf".
    return groups.isEmpty() ? QByteArray() : "groups " + groups.join(QLatin1Char(',')).toUtf8();
}

// Reads the store, makes the change and writes it back; when the service wrote the file in
// between (a login spends a one-time code), reads it again and redoes the change.
int change(AccountStore& store, const std::function<bool(AccountStore&)>& edit)
{
    QString error;
    // At most three rounds. A failed edit ends at once with the store's error; only a failed save
    // reloads the store and redoes the edit. Because of that, an edit must give the same result
    // when it runs again on freshly loaded data.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!store.load(error))
            return failed(error);
        if (!edit(store))
            return failed(store.lastError());
        if (store.save(error))
            return 0;
    }
    return failed(error);
}

QByteArray column(const QString& text, int width)
{
    // Pads to a width counted in UTF-8 bytes, not characters; longer text is not cut.
    return text.toUtf8().leftJustified(width, ' ');
}

int listUsers(AccountStore& store)
{
    QString error;
    if (!store.load(error))
        return failed(error);
    if (store.users().isEmpty())
        std::puts("No accounts.");
    for (const WebAccount& a : store.users()) {
        const QByteArray line = column(a.name, 33) + roleName(a.role).leftJustified(10, ' ') +
                                (a.totpOn() ? QByteArray("totp ") : QByteArray()) + groupsText(a.groups);
        // trimmed drops the padding left at the end when an account has neither TOTP nor groups.
        std::puts(line.trimmed().constData());
    }
    if (store.tokens().isEmpty())
        return 0;
    std::puts("Tokens:");
    for (const WebToken& t : store.tokens()) {
        const QByteArray expiry = t.expires ? "expires " + t.expires->toString(Qt::ISODate).toLatin1() : "no expiry";
        const QByteArray line = column(t.name, 33) + roleName(t.role).leftJustified(10, ' ') + "created " +
                                t.created.toString(Qt::ISODate).toLatin1() + ", " + expiry +
                                (t.groups.isEmpty() ? QByteArray() : ", " + groupsText(t.groups));
        std::puts(line.constData());
    }
    return 0;
}

int totp(AccountStore& store, const ProgramOptions& o)
{
    const QString name = QString::fromLocal8Bit(o.account);
    // Only --off goes through change(). Enrolment loads once, asks for confirmation and saves
    // once, with no retry.
    if (o.off) {
        const int code = change(store, [&](AccountStore& s) { return s.disableTotp(name); });
        if (code == 0)
            std::printf("%s logs in without one-time codes now.\n", o.account.constData());
        return code;
    }
    QString error;
    if (!store.load(error))
        return failed(error);
    const auto e = store.enrolTotp(name);
    if (!e)
        return failed(store.lastError());
    // Colours only when standard output is a terminal, so piped output carries no escape codes.
    const bool terminal = ::isatty(STDOUT_FILENO);
    std::printf("Scan this code with an authenticator app, or enter the URI or the secret by hand:\n\n%s\n%s\n"
                "Secret: %s\n\nRecovery codes (each works once instead of a code; keep them somewhere safe):\n",
                terminalQrCode(e->uri, terminal).constData(), e->uri.constData(), e->secret.constData());
    for (const QByteArray& code : e->recoveryCodes)
        std::printf("  %s\n", code.constData());
    std::fflush(stdout);
    // On a terminal a person is there: the app must show the right codes before the account needs
    // them. From a script the caller checks that itself.
    if (::isatty(STDIN_FILENO)) {
        for (int tries = 0;; ++tries) {
            std::fputs("\nA code the app shows now, to confirm (empty: cancel): ", stderr);
            std::fflush(stderr);
            const auto typed = readLine();
            // On cancel, or after three wrong codes, the function returns without saving, so the
            // enrolled secret is dropped with the in-memory store.
            if (!typed || typed->trimmed().isEmpty())
                return failed(QStringLiteral("cancelled; one-time codes are not set up for ") + name);
            // The code is trimmed first, so " 123456 " passes the length check; it is then checked
            // against the current time.
            if (typed->trimmed().size() == 6 &&
                store.checkSecondFactor(name, typed->trimmed(), QDateTime::currentSecsSinceEpoch()))
                break;
            // tries starts at 0, so the third wrong code ends the attempt.
            if (tries == 2)
                return failed(QStringLiteral("three wrong codes (is the clock right?); one-time codes are not set "
                                             "up for ") +
                              name);
            std::fputs("That is not the current code.\n", stderr);
        }
    }
    if (!store.save(error))
        return failed(error);
    std::printf("\n%s logs in with a one-time code from now on.\n", o.account.constData());
    return 0;
}

int addToken(AccountStore& store, const ProgramOptions& o)
{
    QString error;
    const auto role = roleOf(o, "--add-token", error);
    if (!role)
        return failed(error);
    const auto groups = groupsOf(o, error);
    if (!groups)
        return failed(error);
    std::optional<QDateTime> expires;
    if (!o.expires.isEmpty()) {
        bool ok = false;
        const int days = o.expires.toInt(&ok);
        // For example, "7" expires seven days from now in UTC, while "0", "7d" and "40000" are
        // refused.
        if (!ok || days < 1 || days > 36500)
            return failed(QStringLiteral("--expires takes a number of days from 1 to 36500, not \"%1\"")
                              .arg(QString::fromLocal8Bit(o.expires)));
        expires = QDateTime::currentDateTimeUtc().addDays(days);
    }
    QByteArray value;
    // value is set again on every retry, so the token printed is the one from the attempt whose
    // save succeeded.
    const int code = change(store, [&](AccountStore& s) {
        value = s.createToken(QString::fromLocal8Bit(o.token), *role, expires, *groups);
        return !value.isEmpty();
    });
    if (code == 0)
        std::printf("%s\nThe token %s (%s) is shown only this once: send it as \"Authorization: Bearer TOKEN\".\n",
                    value.constData(), o.token.constData(), roleName(*role).constData());
    return code;
}

} // namespace

int runWebAccountTool(int argc, char** argv, const ProgramOptions& options)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("MORVA"));
    const DataDir dir = DataDir::resolve(options.home);
    // Listing only reads, so it neither creates the folder nor changes its permissions.
    if (options.mode != Mode::ListUsers) {
        if (!QDir().mkpath(dir.root()))
            return failed(dir.root() + QStringLiteral(" cannot be created"));
        if (!dir.closeToOthers())
            std::fprintf(stderr, "morva: %s cannot be made owner-only\n", qPrintable(dir.root()));
    }
    // The certificate tool needs no account store and returns before one is made.
    if (options.mode == Mode::MakeCert)
        return runMakeCert(dir.root());
    AccountStore store(AccountStore::defaultPath(dir.root()));
    const QString name = QString::fromLocal8Bit(options.account);
    QString error;
    switch (options.mode) {
    case Mode::AddUser: {
        const auto role = roleOf(options, "--add-user", error);
        if (!role)
            return failed(error);
        const auto groups = groupsOf(options, error);
        if (!groups)
            return failed(error);
        // Named and free before the password is asked for.
        if (!store.load(error))
            return failed(error);
        // Checked on the freshly loaded store so that a bad or taken name fails before the
        // password is typed; an invalid name is reported ahead of a duplicate.
        if (!AccountStore::validName(name) || store.find(name))
            return failed(
                AccountStore::validName(name)
                    ? QStringLiteral("there is already an account named ") + name
                    : QStringLiteral("\"%1\" is not a valid name: use 1 to 32 of A-Z a-z 0-9 . _ -").arg(name));
        const auto password = readPassword(options.account, error);
        if (!password)
            return failed(error);
        // change() loads the store again, so an account added meanwhile by another writer still
        // makes addUser fail.
        const int code = change(store, [&](AccountStore& s) { return s.addUser(name, *role, *password, *groups); });
        if (code == 0)
            std::printf("Account %s (%s%s) added.\n", options.account.constData(), roleName(*role).constData(),
                        groups->isEmpty() ? "" : (", " + groupsText(*groups)).constData());
        return code;
    }
    case Mode::Passwd: {
        if (!store.load(error))
            return failed(error);
        if (!store.find(name))
            return failed(QStringLiteral("there is no account named ") + name);
        const auto password = readPassword(options.account, error);
        if (!password)
            return failed(error);
        const int code = change(store, [&](AccountStore& s) { return s.setPassword(name, *password); });
        if (code == 0)
            std::printf("The password of %s is changed.\n", options.account.constData());
        return code;
    }
    case Mode::RemoveUser: {
        const int code = change(store, [&](AccountStore& s) { return s.removeUser(name); });
        if (code == 0)
            std::printf("Account %s removed.\n", options.account.constData());
        return code;
    }
    case Mode::ListUsers:
        return listUsers(store);
    case Mode::Totp:
        return totp(store, options);
    case Mode::AddToken:
        return addToken(store, options);
    case Mode::RemoveToken: {
        const int code =
            change(store, [&](AccountStore& s) { return s.revokeToken(QString::fromLocal8Bit(options.token)); });
        if (code == 0)
            std::printf("Token %s revoked.\n", options.token.constData());
        return code;
    }
    // main sends only the account modes and MakeCert here; any other mode ends with this message.
    default:
        return failed(QStringLiteral("not a web account tool"));
    }
}

} // namespace morva
