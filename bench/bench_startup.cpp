// Start-up to a usable engine with 101 configured tabs: a morva.ini of 101 tabs (each with its
// password, events, script timers and automatic messages, none connecting) is written once by the
// engine itself, then an engine is built and started from it (services, configuration, command box,
// "OnLoad") several times. Prints the first and the median time. The window is not included.
//
//   bench_startup [--runs 10] [--tabs 101]
#include "automation/script_timers.h"
#include "config/config_file.h"
#include "core/engine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace morva;

namespace {

void writeConfig(const DataDir& dir, int tabs)
{
    SystemClock clock;
    QtTimerFactory timers;
    DeclinePrompter prompter;
    Engine engine(dir, clock, timers, prompter);
    for (int i = 0; i < tabs; ++i) {
        const int n = engine.slots().create();
        TServerList& s = engine.slots().at(n);
        s.Name = "Server " + QByteArray::number(n + 1);
        s.Client->setHost("10.0." + QByteArray::number(n / 250) + "." + QByteArray::number(n % 250 + 1));
        s.Client->setPort(quint16(23073 + n));
        s.Pass = "password" + QByteArray::number(n);
        s.SavePass = true;
        s.AutoRetry = true;
        for (int e = 2; e <= 12; ++e) {
            s.EventOn[size_t(e)] = e % 2 == 0;
            s.EventFile[e] = "script\\" + s.EventNames[e] + ".txt";
        }
        for (int t = 0; t < 5; ++t)
            AddMORVATimer(engine, n, "timer" + QByteArray::number(t), "script\\timer.txt", 0, 60000, false);
        s.AutoMsgList = {"Welcome to " + s.Name, "Visit our site", "Play fair"};
    }
    if (!SaveConfig(engine, ConfigPath(engine)))
        qFatal("cannot write morva.ini");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"runs", "Start-ups to time.", "n", "10"});
    parser.addOption({"tabs", "Tabs in the generated morva.ini.", "n", "101"});
    parser.process(app);
    const int runs = std::max(1, parser.value("runs").toInt());
    const int tabs = std::clamp(parser.value("tabs").toInt(), 1, SlotTable::MaxSlots);

    QTemporaryDir home;
    // The password key of this run stays in its own folder.
    qputenv("MORVA_KEY_FILE", QFile::encodeName(home.filePath(QStringLiteral("secret.key"))));
    const DataDir dir(home.path());
    writeConfig(dir, tabs);
    std::printf("morva.ini: %d tabs, %lld bytes\n", tabs, QFileInfo(home.filePath("morva.ini")).size());

    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        SystemClock clock;
        QtTimerFactory timers;
        DeclinePrompter prompter;
        QElapsedTimer t;
        t.start();
        Engine engine(dir, clock, timers, prompter);
        engine.enableServices();
        engine.startUp();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (engine.slots().count() != tabs)
            qFatal("loaded %d tabs instead of %d", engine.slots().count(), tabs);
    }
    const double first = ms.front();
    std::sort(ms.begin(), ms.end());
    std::printf("start-up (engine, services, configuration, command box, OnLoad): first %.1f ms, median %.1f ms, "
                "best %.1f ms over %d runs\n",
                first, ms[ms.size() / 2], ms.front(), runs);
    return 0;
}
