#pragma once

#include "support/engine_fixture.h"

#include "automation/automation.h"

#include <QDir>
#include <QFileInfo>

namespace morva::test {

// An engine with the automation attached, a simulated server, and helpers for scripts and for
// reading exactly what a connected server received.
struct AutomationFixture : EngineFixture {
    std::unique_ptr<Automation> automation = std::make_unique<Automation>(*engine);

    AutomationFixture() { engine->setScriptRunner(automation.get()); }

    void writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = home.path() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    void script(const QString& name, const QList<QByteArray>& lines) { writeFile(name, lines.join("\r\n") + "\r\n"); }
    QByteArray readFile(const QString& name)
    {
        QFile f(home.path() + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Puts players of these teams into entries 1.. (player numbers 11, 12, ...), connects server s and
    // waits until its refresh image shows them; the server's record of received lines starts empty.
    bool connectWithTeams(int s, const QList<int>& teams)
    {
        for (int i = 0; i < teams.size(); ++i) {
            soldatsim::SimPlayer p;
            p.name = "P" + QByteArray::number(i + 1);
            p.team = quint8(teams.at(i));
            p.number = quint8(11 + i);
            sim.addPlayer(p, i + 1);
        }
        if (!connectAndLogin(s))
            return false;
        const bool shown = QTest::qWaitFor(
            [&] {
                int n = 0;
                for (int e = 1; e <= RefreshImage::Entries; ++e)
                    n += server(s).image().PlayerTeam[e] < 6;
                return n == teams.size() && server(s).image().PlayerNum[1] == (teams.isEmpty() ? 0 : 11);
            },
            5000);
        // The login's opening queries must be in before the record is cleared.
        const bool queried = QTest::qWaitFor([&] { return sim.receivedLines().contains("/maxrespawntime"); }, 5000);
        sim.clearReceivedLines();
        return shown && queried;
    }

    // What the server received since the last call, up to a marker sent behind it on server s.
    QList<QByteArray> receivedUpToMarker(int s)
    {
        static int n = 0;
        const QByteArray marker = "MARK" + QByteArray::number(++n);
        if (!engine->sendToServer(s, marker))
            return {"<send failed>"};
        if (!QTest::qWaitFor([&] { return sim.receivedLines().contains(marker); }, 5000))
            return {"<no marker>"};
        QList<QByteArray> got = sim.receivedLines();
        got = got.mid(0, got.indexOf(marker));
        sim.clearReceivedLines();
        return got;
    }

    QList<QByteArray> consoleContaining(int s, const QByteArray& part)
    {
        QList<QByteArray> out;
        for (const QByteArray& t : consoleTexts(s))
            if (t.contains(part))
                out << t;
        return out;
    }
};

} // namespace morva::test
