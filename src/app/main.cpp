/*
 * Parses the command line before any Qt application object exists, then dispatches on the chosen
 * mode to a tool runner or to the long-running service, headless or windowed. Each runner builds
 * its own QCoreApplication or QApplication from argc and argv. The two service paths resolve the
 * data folder, making it owner-only, and take the single-instance lock. They then build the Engine
 * with a system clock, Qt timers and a prompter suited to the front end, enable its services and
 * enter the Qt event loop. The windowed path also ties a web console host to the shell's start-up
 * and closing signals.
 */
#include "config_check.h"
#include "copy_history.h"
#include "headless_runner.h"
#include "import_logs.h"
#include "program_options.h"
#include "script_tools.h"
#include "single_instance.h"
#include "web_account_tools.h"

#include "config/data_dir.h"
#include "config/file_modes.h"
#include "core/timers.h"
#include "root/engine.h"
#include "version.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

#ifdef MORVA_WITH_GUI
#include "gui/app_shell.h"
#include "gui/dialog_prompter.h"
#include "gui/main_window.h"
#include "web/web_console_host.h"
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#endif

namespace {

// Status for a bad command line, kept apart from the status 1 that tools return for their own
// failures.
constexpr int UsageError = 2;

// Writes the bytes with fwrite rather than printf, so a '%' in usage or error text is printed as
// it is and never read as a format.
void print(std::FILE* to, const QByteArray& text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), to);
}

// The data folder of a program that writes there: the per-user one made owner-only if it is not.
morva::DataDir dataDirToWrite(const morva::ProgramOptions& options)
{
    const morva::DataDir dir = morva::DataDir::resolve(options.home);
    if (!dir.closeToOthers())
        std::fprintf(stderr, "morva: %s cannot be made owner-only\n", qPrintable(dir.root()));
    return dir;
}

// Resolves the folder directly, not through dataDirToWrite: the check only reads, so it leaves the
// folder's permissions as they are.
int runConfigCheck(int argc, char** argv, const morva::ProgramOptions& options)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("MORVA"));
    morva::ConfigCheck check(morva::DataDir::resolve(options.home));
    const bool ok = check.run();
    print(stdout, check.report());
    return ok ? 0 : 1;
}

int runHeadless(int argc, char** argv, const morva::ProgramOptions& options)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("MORVA"));
    const morva::DataDir dir = dataDirToWrite(options);
    morva::SingleInstance instance(dir.root());
    if (!instance.acquired()) {
        // Tells a lock held by another process apart from a folder that cannot be made or written,
        // as SingleInstance reports them.
        if (instance.otherRunning())
            std::fprintf(stderr, "morva: another MORVA of this version already runs on %s\n", qPrintable(dir.root()));
        else
            std::fprintf(stderr, "morva: error: %s\n", qPrintable(instance.problem()));
        return 1;
    }
    morva::SystemClock clock;
    morva::QtTimerFactory timers;
    morva::HeadlessPrompter prompter;
    morva::Engine engine(dir, clock, timers, prompter);
    // Services are enabled before the runner starts, so the first command typed already meets a
    // running engine.
    engine.enableServices();
    morva::HeadlessRunner runner(engine);
    runner.start();
    return app.exec();
}

#ifdef MORVA_WITH_GUI
int runWindow(int argc, char** argv, const morva::ProgramOptions& options)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("MORVA"));
    // The installed desktop entry and icon (morva.desktop, the "morva" theme icon).
    app.setDesktopFileName(QStringLiteral("morva"));
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("morva")));
    const morva::DataDir dir = dataDirToWrite(options);
    morva::SingleInstance instance(dir.root());
    if (instance.otherRunning())
        return 0; // a second window on the same data ends silently
    // Past the otherRunning check, a failed lock means the folder itself is at fault, so the
    // message names it and how to choose another.
    if (!instance.acquired()) {
        QMessageBox::critical(nullptr, QStringLiteral("MORVA"),
                              instance.problem() +
                                  QStringLiteral(" MORVA keeps its settings, scripts and logs there; choose "
                                                 "another folder with --home DIR or MORVA_HOME."));
        return 1;
    }
    morva::SystemClock clock;
    morva::QtTimerFactory timers;
    morva::DialogPrompter prompter;
    morva::Engine engine(dir, clock, timers, prompter);
    engine.enableServices();
    morva::MainWindow window(engine);
    // The prompter is made before the window because the engine needs it first; once the window
    // exists, it becomes the parent of the prompter's dialogs.
    prompter.setParent(&window);
    morva::AppShell shell(engine, window, QCoreApplication::applicationFilePath());
    // The window serves the web console too when [WEB] turns it on.
    morva::WebConsoleHost web(engine, morva::WebConsoleHost::toConsole(engine));
    // Both connections are made before engine.startUp() and shell.started() run; the web console
    // starts on the shell's startedUp signal and stops on closing.
    QObject::connect(&shell, &morva::AppShell::startedUp, &web, &morva::WebConsoleHost::start);
    QObject::connect(&shell, &morva::AppShell::closing, &web, &morva::WebConsoleHost::stop);
    engine.startUp();
    shell.started();
    window.show();
    return app.exec();
}
#endif

} // namespace

// makeNewFilesOwnerOnly runs before anything else, so it already covers the first folder or file
// that option parsing or a tool creates.
int main(int argc, char** argv)
{
    // Chat, addresses and the history are nobody else's business: every file and folder MORVA makes
    // (the data folder, logs, the history and its journal, saved lists, staged updates) is owner-only.
    morva::makeNewFilesOwnerOnly();
    using Mode = morva::ProgramOptions::Mode;
    QByteArray error;
    const std::optional<morva::ProgramOptions> options = morva::ProgramOptions::parse(argc, argv, error);
    if (!options) {
        // Nothing starts: a mistyped tool must not open a window (or abort without a display).
        print(stderr, "morva: " + error + '\n' + morva::ProgramOptions::usage());
        return UsageError;
    }
    // Tool modes return their own status here. Headless, and Window in a build without the GUI,
    // leave the switch and run the headless service below.
    switch (options->mode) {
    case Mode::Help:
        print(stdout, morva::ProgramOptions::usage());
        return 0;
    case Mode::Version:
        std::puts(morva::version::Title);
        return 0;
    case Mode::CheckConfig:
        return runConfigCheck(argc, argv, *options);
    case Mode::HelpScripts:
    case Mode::CheckScript:
    case Mode::TryScript:
        return morva::runScriptTool(*options);
    case Mode::ImportLogs:
        return morva::runImportLogs(argc, argv, options->home);
    case Mode::CopyHistory:
        return morva::runCopyHistory(argc, argv, options->copyFrom, options->copyTo, options->home);
    case Mode::AddUser:
    case Mode::Passwd:
    case Mode::RemoveUser:
    case Mode::ListUsers:
    case Mode::Totp:
    case Mode::AddToken:
    case Mode::RemoveToken:
    case Mode::MakeCert:
        return morva::runWebAccountTool(argc, argv, *options);
    case Mode::Headless:
        break;
    case Mode::Window:
#ifdef MORVA_WITH_GUI
        return runWindow(argc, argv, *options);
#else
        break;
#endif
    }
    return runHeadless(argc, argv, *options);
}
