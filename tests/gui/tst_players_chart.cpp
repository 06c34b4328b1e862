// "Players over time" in the window: the chart's lines are the counts the history holds, per tab and
// for every tab, over the chosen span; an empty history says so. With MORVA_CHART_SCREENSHOTS set to
// a folder, the filled chart is saved there as players-chart.png (docs/images).
#include "support/scripted_prompter.h"

#include "core/virtual_time.h"
#include "gui/main_window.h"
#include "gui/players_chart_window.h"
#include "gui/server_tab_bar.h"
#include "gui/window_tools.h"
#include "history/sqlite_history_store.h"
#include "root/engine.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace morva;

namespace {

const QStringList Names{"Alpha EU", "Bravo US", "Charlie CTF"};

// A day of counts, one every ten minutes at the minute's start, with an evening peak per server;
// and three older counts of Alpha, from two days before.
QList<PlayerSample> dayOfCounts(qint64 now)
{
    QList<PlayerSample> out;
    const qint64 end = now - now % 600;
    for (int s = 0; s < Names.size(); ++s) {
        const HistoryServer server{Names[s], QStringLiteral("127.0.0.1:%1").arg(23073 + s)};
        if (s == 0)
            for (int i = 3; i > 0; --i)
                out.append(PlayerSample{end - 2 * 86400 - i * 600, server, 20 + i});
        for (qint64 t = end - 86400 + 600; t <= end; t += 600) {
            const double hour = double((t + s * 7200) % 86400) / 3600.0;
            const int players = int(std::lround((10 - 3 * s) + (9 - 2 * s) * std::sin((hour - 14) * M_PI / 12)));
            out.append(PlayerSample{t, server, std::max(0, players)});
        }
    }
    return out;
}

struct Rig {
    QTemporaryDir home;
    VirtualTime time;
    test::ScriptedPrompter prompter;
    QList<PlayerSample> recorded;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<MainWindow> window;

    explicit Rig(bool filled)
    {
        if (filled) {
            recorded = dayOfCounts(time.now().toSecsSinceEpoch());
            SqliteHistoryStore store(home.filePath(QStringLiteral("history.db")));
            HistoryBatch b;
            b.samples = recorded;
            if (!store.open() || !store.write(b))
                qFatal("cannot fill the history");
        }
        engine = std::make_unique<Engine>(DataDir(home.path()), time, time, prompter);
        engine->enableServices();
        for (const QString& n : Names)
            engine->servers().at(engine->servers().create()).rename(n.toUtf8());
        window = std::make_unique<MainWindow>(*engine);
        window->show();
    }
    PlayersChartWindow* chart() { return window->tools()->playersChart(); }

    // Runs the tab bar's menu entry and waits for the chart's answer.
    bool open(const QString& entry)
    {
        QSignalSpy answered(chart(), &PlayersChartWindow::answered);
        for (QAction* a : window->tabBar()->actions())
            if (a->text() == entry)
                a->trigger();
        return answered.wait(10000);
    }
    bool choose(QComboBox* box, int index)
    {
        QSignalSpy answered(chart(), &PlayersChartWindow::answered);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        return answered.wait(10000);
    }

    // "name: t=n ..." of every line the chart draws.
    QStringList drawn()
    {
        QStringList out;
        for (QAbstractSeries* a : chart()->chart()->series()) {
            auto* s = qobject_cast<QLineSeries*>(a);
            QString text = s->name() + QLatin1Char(':');
            for (const QPointF& p : s->points())
                text += QStringLiteral(" %1=%2").arg(qint64(p.x() / 1000)).arg(p.y());
            out.append(text);
        }
        return out;
    }
    // The same for what was recorded, from `from` on, a line a server.
    QStringList expected(qint64 from, const QString& only = QString())
    {
        QStringList out;
        QString current;
        for (const PlayerSample& p : recorded) {
            if (p.time < from || (!only.isEmpty() && p.server.name != only))
                continue;
            if (p.server.name != current) {
                current = p.server.name;
                out.append(current + QLatin1Char(':'));
            }
            out.last() += QStringLiteral(" %1=%2").arg(p.time).arg(p.players);
        }
        return out;
    }
};

} // namespace

class TestPlayersChart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theLinesAreTheRecordedCountsPerTabAndForEveryTab()
    {
        Rig r(true);
        const qint64 now = r.time.now().toSecsSinceEpoch();
        r.engine->servers().setCurrent(1);
        QVERIFY(r.open(QStringLiteral("Players over Time...")));
        PlayersChartWindow* c = r.chart();
        QVERIFY(c->isVisible() && c->showsChart());
        QCOMPARE(c->serverBox()->currentText(), QStringLiteral("Bravo US"));
        QCOMPARE(r.drawn(), r.expected(now - 86400 + 1, QStringLiteral("Bravo US")));

        QVERIFY(r.open(QStringLiteral("Players over Time, All Tabs...")));
        QCOMPARE(c->serverBox()->currentText(), QStringLiteral("All tabs"));
        QCOMPARE(r.drawn(), r.expected(now - 86400 + 1));

        // Seven days reach Alpha's older counts, each the highest of its ten minutes.
        QVERIFY(r.choose(c->rangeBox(), 1));
        QCOMPARE(r.drawn(), r.expected(0));
        QVERIFY(r.choose(c->serverBox(), c->serverBox()->findText(QStringLiteral("Alpha EU"))));
        QCOMPARE(r.drawn(), r.expected(0, QStringLiteral("Alpha EU")));

        if (const QString shots = qEnvironmentVariable("MORVA_CHART_SCREENSHOTS"); !shots.isEmpty()) {
            // Sized first, so the chart is laid out for the size it is saved at.
            c->resize(900, 500);
            QVERIFY(r.choose(c->rangeBox(), 0));
            QVERIFY(r.choose(c->serverBox(), 0));
            QCoreApplication::sendPostedEvents();
            QVERIFY(QDir().mkpath(shots));
            QVERIFY(c->grab().save(shots + QStringLiteral("/players-chart.png")));
        }
    }

    void anEmptyHistorySaysSo()
    {
        Rig r(false);
        QVERIFY(r.open(QStringLiteral("Players over Time, All Tabs...")));
        QVERIFY(!r.chart()->showsChart());
        QVERIFY(r.chart()->emptyNote()->isVisible());
        QCOMPARE(r.chart()->emptyNote()->text(), QStringLiteral("No player counts recorded yet."));
        QVERIFY(r.chart()->chart()->series().isEmpty());
    }
};

QTEST_MAIN(TestPlayersChart)
#include "tst_players_chart.moc"
