// Start-up with 101 configured tabs: a morva.ini of 101 tabs (each with its password, events, script
// timers and automatic messages, none connecting) is written once by the engine itself, then an
// engine is built and started from it (services, configuration, command box, "OnLoad") several times.
// Where the program has its window, each run then also builds the main window as the program does
// and counts until the window has painted itself once: a usable window. Prints the first run (the
// cold one: fonts, styles) and the median.
//
//   bench_startup [--runs 10] [--tabs 101]   (QT_QPA_PLATFORM=offscreen without a display)
#include "automation/script_timers.h"
#include "root/config_file.h"
#include "root/engine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#ifdef MORVA_BENCH_WINDOW
#include "gui/app_shell.h"
#include "gui/main_window.h"

#include <QApplication>
#endif
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <time.h>
#include <unistd.h>

using namespace morva;

namespace {

void writeConfig(const DataDir& dir, int tabs)
{
    SystemClock clock;
    QtTimerFactory timers;
    DeclinePrompter prompter;
    Engine engine(dir, clock, timers, prompter);
    for (int i = 0; i < tabs; ++i) {
        const int n = engine.servers().create();
        Server& s = engine.servers().at(n);
        s.rename("Server " + QByteArray::number(n + 1));
        s.setHost("10.0." + QByteArray::number(n / 250) + "." + QByteArray::number(n % 250 + 1));
        s.setPort(quint16(23073 + n));
        s.setPassword("password" + QByteArray::number(n));
        s.editSettings([&](ServerSettings& v) { v.SavePass = true; });
        s.setAutoRetry(true);
        for (const EventInfo* e : eventsOf(EventSection::Server))
            s.setEvent(e->number, e->number % 2 == 0, "script\\" + e->nameBytes() + ".txt");
        for (int t = 0; t < 5; ++t)
            addScriptTimer(engine, n, "timer" + QByteArray::number(t), "script\\timer.txt", 0, 60000, false);
        s.editSettings([&](ServerSettings& v) {
            v.AutoMsgList = {"Welcome to " + s.name(), "Visit our site", "Play fair"};
        });
    }
    if (!SaveConfig(engine, ConfigPath(engine)))
        qFatal("cannot write morva.ini");
}

#ifdef MORVA_BENCH_WINDOW
// Notes the first paint of any widget of one window.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QWidget& window)
        : m_window(window)
    {
    }
    bool painted = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->window() == &m_window)
            painted = true;
        return false;
    }

private:
    QWidget& m_window;
};
#endif

// Milliseconds since this process was started (the kernel's start time, in clock ticks of 10 ms),
// so that loading the libraries and making the application object count as well.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which ends with the last ')'; the start time is field 22.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields[19].toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startTicks / ticks) * 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef MORVA_BENCH_WINDOW
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"runs", "Start-ups to time.", "n", "10"});
    parser.addOption({"tabs", "Tabs in the generated morva.ini.", "n", "101"});
    parser.process(app);
    const int runs = std::max(1, parser.value("runs").toInt());
    const int tabs = std::clamp(parser.value("tabs").toInt(), 1, ServerTable::MaxServers);

    QTemporaryDir home;
    // The password key of this run stays in its own folder.
    qputenv("MORVA_KEY_FILE", QFile::encodeName(home.filePath(QStringLiteral("secret.key"))));
    const DataDir dir(home.path());
    writeConfig(dir, tabs);
    std::printf("morva.ini: %d tabs, %lld bytes\n", tabs, QFileInfo(home.filePath("morva.ini")).size());

    std::vector<double> ms;
    std::vector<double> windowMs;
    for (int r = 0; r < runs; ++r) {
        SystemClock clock;
        QtTimerFactory timers;
        // A message box would wait for a click; the program's own notices are not timed here.
        DeclinePrompter prompter;
        QElapsedTimer t;
        t.start();
        Engine engine(dir, clock, timers, prompter);
        engine.enableServices();
#ifdef MORVA_BENCH_WINDOW
        // As the program starts its window: the window and its shell exist before the configuration loads.
        MainWindow window(engine);
        AppShell shell(engine, window, QCoreApplication::applicationFilePath());
        engine.startUp();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        shell.started();
        FirstPaint paint(window);
        app.installEventFilter(&paint);
        window.show();
        QElapsedTimer limit;
        limit.start();
        while (!paint.painted && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        app.removeEventFilter(&paint);
        if (!paint.painted)
            qFatal("the window never painted");
        windowMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r == 0)
            std::printf("first painted window %.0f ms after the process started (libraries, application "
                        "object, writing the test morva.ini included)\n",
                        msSinceProcessStart());
#else
        engine.startUp();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
#endif
        if (engine.servers().count() != tabs)
            qFatal("loaded %d tabs instead of %d", engine.servers().count(), tabs);
    }
    auto report = [runs](const char* what, std::vector<double> v) {
        const double first = v.front();
        std::sort(v.begin(), v.end());
        std::printf("%s: first %.1f ms, median %.1f ms, best %.1f ms over %d runs\n", what, first, v[v.size() / 2],
                    v.front(), runs);
    };
    report("start-up to a started engine (services, configuration, command box, OnLoad)", ms);
    if (!windowMs.empty())
        report("start-up to a painted main window", windowMs);
    return 0;
}
