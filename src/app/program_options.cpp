/*
 * Parses argv against one constant table of options and prints the usage text from that same
 * table. Each entry gives the option's name, the name of its value if it takes one, the mode it
 * selects and the field its value fills. The parser looks each argument up by name, gathers one
 * value, or two for a two-name value such as "FROM TO", and stores the result in a ProgramOptions.
 * When several mode options appear, the Mode enumerator declared earliest wins, because the
 * default Window is declared last. The usage text first lists a line for each mode, then every
 * option with its help wrapped into a column.
 */
#include "program_options.h"

#include <algorithm>
#include <iterator>

namespace morva {

namespace {

using Mode = ProgramOptions::Mode;

// Where a parsed value lands in ProgramOptions. None is for options that only select a mode, Off
// sets a flag and takes no value, and CopyPair fills two fields from two values.
enum class Field { None, Home, ScriptFile, Event, Set, Account, Token, Role, Expires, Groups, Off, CopyPair };

struct Option {
    // Compared whole with the argument, or with the part of it before the first '='.
    const char* name;
    const char* value;  // the value's name in the usage, two names for two values; nullptr for a switch
    Mode mode;          // the mode the option selects; Window for options that select none
    Field field;        // where its value goes
    // nullptr marks an option that only modifies another mode and gets no usage line; "" marks a
    // mode that has no companion options.
    const char* others; // a mode's usage line: the options that go with it
    const char* help;   // '\n' continues on the next line, indented
};

// The one list of options: the parser reads it and the usage is printed from it.
constexpr Option Options[] = {
    {"--headless", nullptr, Mode::Headless, Field::None, "[--home DIR]",
     "run without a window: console lines on standard output, commands on\n"
     "standard input"},
    {"--home", "DIR", Mode::Window, Field::Home, nullptr, "keep configuration, scripts and logs in DIR"},
    {"--check-config", nullptr, Mode::CheckConfig, Field::None, "[--home DIR]",
     "read the configuration, name lists and scripts without connecting, print\n"
     "what they hold and their problems; exit status 1 when there is a problem"},
    {"--import-logs", nullptr, Mode::ImportLogs, Field::None, "[--home DIR]",
     "read the session logs in logs/ into the history (each file once),\nthen exit"},
    {"--copy-history", "FROM TO", Mode::CopyHistory, Field::CopyPair, "[--home DIR]",
     "copy a whole history into an empty one, each a history.db file or a\n"
     "postgresql:// URI (a service joining a fleet with its past, and back)"},
    {"--help-scripts", nullptr, Mode::HelpScripts, Field::None, "", "print the scripting reference and exit"},
    {"--check-script", "FILE", Mode::CheckScript, Field::ScriptFile, "[--event NAME]",
     "print the script's findings; exit 1 when one is an error"},
    {"--try-script", "FILE", Mode::TryScript, Field::ScriptFile, "--event NAME [--set VAR=VALUE ...]",
     "show what the script would do for the event; nothing is sent"},
    {"--event", "NAME", Mode::Window, Field::Event, nullptr,
     "the event --check-script and --try-script read the script for"},
    {"--set", "VAR=VALUE", Mode::Window, Field::Set, nullptr, "a variable's value for --try-script; may be repeated"},
    {"--add-user", "NAME", Mode::AddUser, Field::Account, "--role ROLE [--groups LIST] [--home DIR]",
     "add a web console account; its password is read from the terminal,\n"
     "or as one line of standard input"},
    {"--role", "ROLE", Mode::Window, Field::Role, nullptr,
     "owner, admin, moderator or viewer: the role of --add-user and\n--add-token"},
    {"--groups", "LIST", Mode::Window, Field::Groups, nullptr,
     "with --add-user and --add-token: the server groups it may act on\n"
     "(eu,ctf); without it, every server"},
    {"--passwd", "NAME", Mode::Passwd, Field::Account, "[--home DIR]",
     "change a web console account's password (read as for --add-user)"},
    {"--remove-user", "NAME", Mode::RemoveUser, Field::Account, "[--home DIR]", "remove a web console account"},
    {"--list-users", nullptr, Mode::ListUsers, Field::None, "[--home DIR]",
     "list the web console's accounts and API tokens"},
    {"--totp", "NAME", Mode::Totp, Field::Account, "[--off] [--home DIR]",
     "set up one-time codes for an account: prints the otpauth URI, its QR\n"
     "code and ten recovery codes"},
    {"--off", nullptr, Mode::Window, Field::Off, nullptr, "with --totp: the account logs in without one-time codes"},
    {"--add-token", "NAME", Mode::AddToken, Field::Token, "--role ROLE [--expires DAYS] [--groups LIST] [--home DIR]",
     "create an API token for scripts and bots and print it (only this once)"},
    {"--expires", "DAYS", Mode::Window, Field::Expires, nullptr, "the token of --add-token expires after DAYS days"},
    {"--remove-token", "NAME", Mode::RemoveToken, Field::Token, "[--home DIR]", "revoke an API token"},
    {"--make-cert", nullptr, Mode::MakeCert, Field::None, "[--home DIR]",
     "write a self-signed certificate and key for the web console's HTTPS\n"
     "(web-cert.pem, web-key.pem) into the data folder"},
    {"--version", nullptr, Mode::Version, Field::None, "", "print the version and exit"},
    {"--help", nullptr, Mode::Help, Field::None, "", "print this text and exit"},
};

// Linear search by exact byte comparison, so "--hom" or "--HOME" are unknown options; nullptr when
// the name is not listed.
const Option* find(const QByteArray& name)
{
    const auto it =
        std::find_if(std::begin(Options), std::end(Options), [&](const Option& o) { return name == o.name; });
    return it == std::end(Options) ? nullptr : it;
}

// Gives "--copy-history FROM TO" for an option that takes a value and the bare name for a switch.
QByteArray named(const Option& o)
{
    return o.value ? QByteArray(o.name) + ' ' + o.value : QByteArray(o.name);
}

} // namespace

std::optional<ProgramOptions> ProgramOptions::parse(int argc, char** argv, QByteArray& error)
{
    ProgramOptions p;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        // Any argument that does not start with '-' stops the parse, including a file name written
        // without its option.
        if (!arg.startsWith('-')) {
            error = "unexpected argument \"" + arg + "\"";
            return std::nullopt;
        }
        // The split is at the first '=': "--set=A=B" gives the name "--set" and the value "A=B".
        const qsizetype eq = arg.indexOf('=');
        const QByteArray name = eq < 0 ? arg : arg.left(eq);
        const Option* o = find(name);
        if (!o) {
            error = "unknown option " + name;
            return std::nullopt;
        }
        QByteArray value;
        QByteArray second;
        if (o->value) {
            // A value comes from after '=', or else from the next argument unless that starts with
            // "--". So "--home --headless" leaves the value empty, while a value such as "-1" is
            // still taken.
            if (eq >= 0)
                value = arg.mid(eq + 1);
            else if (i + 1 < argc && !QByteArray(argv[i + 1]).startsWith("--"))
                value = argv[++i];
            // A second value is taken only for a two-name value and only after a first was found,
            // even when the first came after '=': "--copy-history=a.db b.db" gives FROM a.db and
            // TO b.db.
            if (QByteArray(o->value).contains(' ') && !value.isEmpty() && i + 1 < argc &&
                !QByteArray(argv[i + 1]).startsWith("--"))
                second = argv[++i];
            // An empty value counts as missing, so "--home=" fails just as a bare "--home" at the
            // end does.
            if (value.isEmpty() || (QByteArray(o->value).contains(' ') && second.isEmpty())) {
                error = name + " needs " + o->value;
                return std::nullopt;
            }
        } else if (eq >= 0) {
            // A switch given a value, such as "--off=1", is rejected rather than ignored.
            error = name + " takes no value";
            return std::nullopt;
        }
        // Enum order serves as priority. Options that select Window never lower the mode, and
        // "--headless --check-config" ends in CheckConfig, in whichever order they are typed.
        if (o->mode < p.mode)
            p.mode = o->mode;
        switch (o->field) {
        case Field::None:
            break;
        case Field::Home:
            // A repeated option overwrites the earlier value, so "--home a --home b" keeps b; only
            // --set collects every occurrence.
            p.home = QString::fromLocal8Bit(value);
            break;
        case Field::ScriptFile:
            p.scriptFile = value;
            break;
        case Field::Event:
            p.event = value;
            break;
        case Field::Set:
            p.sets.append(value);
            break;
        case Field::Account:
            p.account = value;
            break;
        case Field::Token:
            p.token = value;
            break;
        case Field::Role:
            p.role = value;
            break;
        case Field::Expires:
            p.expires = value;
            break;
        case Field::Groups:
            p.groups = value;
            break;
        case Field::Off:
            p.off = true;
            break;
        // --copy-history always reaches here with both values filled, because a missing second
        // value already failed above.
        case Field::CopyPair:
            p.copyFrom = QString::fromLocal8Bit(value);
            p.copyTo = QString::fromLocal8Bit(second);
            break;
        }
    }
    return p;
}

QByteArray ProgramOptions::usage()
{
    QByteArray out;
    const char* lead = "Usage: ";
    for (const Option& o : Options) {
        // Only mode entries get a usage line. The first line carries "Usage: " and later lines are
        // indented by the same width.
        if (!o.others)
            continue;
        // The window needs no option: --headless is the choice between the two.
        const QByteArray self = o.mode == Mode::Headless ? '[' + named(o) + ']' : named(o);
        out += lead + QByteArray("morva ") + self + (*o.others ? QByteArray(" ") + o.others : QByteArray()) + '\n';
        lead = "       ";
    }
    // Help text starts at column 24. A name part shorter than 23 characters is padded to 24,
    // leaving at least two spaces. A longer one, such as "  --copy-history FROM TO" with 24
    // characters, goes on its own line and the help starts under column 24 on the next line.
    constexpr qsizetype Column = 24;
    for (const Option& o : Options) {
        QByteArray left = "  " + named(o);
        left = left.size() < Column - 1 ? left.leftJustified(Column, ' ') : left + '\n' + QByteArray(Column, ' ');
        // Each '\n' in the help becomes a line break followed by 24 spaces, so continued lines
        // stay in the help column.
        out += left + QByteArray(o.help).replace("\n", "\n" + QByteArray(Column, ' ')) + '\n';
    }
    out += "Without --home: $MORVA_HOME, else the program's folder when morva.ini stands there, else the\n"
           "per-user data folder. An unknown option or a missing value ends with exit status 2.\n";
    return out;
}

} // namespace morva
