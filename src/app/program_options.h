#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace morva {

// What the command line asks for. Read from argv alone, before any Qt application object exists,
// so a mistyped option starts nothing (no window, no display needed).
struct ProgramOptions {
    // The tools first: when several are named, the earlier one here runs, as it always did.
    enum class Mode {
        Help,
        Version,
        CheckConfig,
        HelpScripts,
        CheckScript,
        TryScript,
        ImportLogs,
        CopyHistory,
        AddUser,
        Passwd,
        RemoveUser,
        ListUsers,
        Totp,
        AddToken,
        RemoveToken,
        MakeCert,
        Headless,
        Window
    };

    Mode mode = Mode::Window;
    QString home; // --home DIR; empty when not given
    QByteArray scriptFile;
    QByteArray event;
    QList<QByteArray> sets; // each --set VAR=VALUE as given
    // The web console's account tools.
    QByteArray account; // --add-user, --passwd, --remove-user, --totp NAME
    QByteArray token;   // --add-token, --remove-token NAME
    QByteArray role;    // --role ROLE, as typed (the tool checks it)
    QByteArray expires; // --expires DAYS, as typed
    QByteArray groups;  // --groups eu,ctf, as typed (the tool checks it)
    bool off = false;   // --off (with --totp)
    // --copy-history FROM TO: a history.db path or a postgresql:// URI each, as typed.
    QString copyFrom;
    QString copyTo;

    // The options in argv; a message in `error` for an unknown option, a missing value or a stray
    // argument. "--name=value" is the same as "--name value"; a value may not begin with "--"
    // (that is the next option, the value was forgotten) unless given with "=". An option of two
    // values takes the second from the next argument.
    static std::optional<ProgramOptions> parse(int argc, char** argv, QByteArray& error);
    // The usage text, made from the same table the parser reads.
    static QByteArray usage();
};

} // namespace morva
