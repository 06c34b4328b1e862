#include "config_check.h"
#include "headless_runner.h"
#include "import_logs.h"
#include "script_tools.h"
#include "single_instance.h"

#include "config/data_dir.h"
#include "core/timers.h"
#include "root/engine.h"
#include "version.h"

#include <QCoreApplication>

#include <cstdio>

#ifdef MORVA_WITH_GUI
#include "gui/app_shell.h"
#include "gui/dialog_prompter.h"
#include "gui/main_window.h"
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#endif

namespace {

constexpr const char* Usage =
    "Usage: morva [--headless] [--home DIR]\n"
    "       morva --check-config [--home DIR]\n"
    "       morva --help-scripts | --check-script FILE [--event NAME] | --try-script FILE --event NAME\n"
    "       morva --import-logs [--home DIR]\n"
    "  --headless   run without a window: console lines on standard output, commands on standard input\n"
    "  --import-logs  read the session logs in logs/ into the history (each file once), then exit\n"
    "  --home DIR   keep configuration, scripts and logs in DIR\n"
    "  --check-config  read the configuration, name lists and scripts without connecting, print what\n"
    "               they hold and their problems; exit status 1 when there is a problem\n"
    "  --version    print the version and exit\n"
    "  --help-scripts                     print the scripting reference and exit\n"
    "  --check-script FILE [--event NAME] print the script's findings; exit 1 when one is an error\n"
    "  --try-script FILE --event NAME [--set VAR=VALUE ...]\n"
    "               show what the script would do for the event; nothing is sent\n"
    "  --help       print this text and exit\n"
    "Without --home: $MORVA_HOME, else the program's folder when morva.ini stands there, else the\n"
    "per-user data folder.\n";

bool has(int argc, char** argv, const char* flag)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], flag) == 0)
            return true;
    return false;
}

int runConfigCheck(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("MORVA"));
    morva::ConfigCheck check(morva::DataDir::resolve(app.arguments()));
    const bool ok = check.run();
    const QByteArray report = check.report();
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    return ok ? 0 : 1;
}

int runHeadless(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("MORVA"));
    const morva::DataDir dir = morva::DataDir::resolve(app.arguments());
    morva::SingleInstance instance(dir.root());
    if (!instance.acquired()) {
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
    engine.enableServices();
    morva::HeadlessRunner runner(engine);
    runner.start();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (has(argc, argv, "--help")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (has(argc, argv, "--version")) {
        std::puts(morva::version::Title);
        return 0;
    }
    if (has(argc, argv, "--check-config"))
        return runConfigCheck(argc, argv);
    if (const int code = morva::runScriptTool(argc, argv); code >= 0)
        return code;
    if (has(argc, argv, "--import-logs"))
        return morva::runImportLogs(argc, argv);
#ifdef MORVA_WITH_GUI
    if (!has(argc, argv, "--headless")) {
        QApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("MORVA"));
        // The installed desktop entry and icon (morva.desktop, the "morva" theme icon).
        app.setDesktopFileName(QStringLiteral("morva"));
        app.setWindowIcon(QIcon::fromTheme(QStringLiteral("morva")));
        const morva::DataDir dir = morva::DataDir::resolve(app.arguments());
        morva::SingleInstance instance(dir.root());
        if (instance.otherRunning())
            return 0; // a second window on the same data ends silently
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
        prompter.setParent(&window);
        morva::AppShell shell(engine, window, QCoreApplication::applicationFilePath());
        engine.startUp();
        shell.started();
        window.show();
        return app.exec();
    }
#endif
    return runHeadless(argc, argv);
}
