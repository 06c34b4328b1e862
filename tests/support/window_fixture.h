#pragma once

#include "support/scripted_prompter.h"

#include "core/virtual_time.h"
#include "gui/main_window.h"
#include "root/engine.h"

#include <QTemporaryDir>

namespace morva::test {

// A main window over an engine in virtual time with scripted answers to its questions.
struct WindowFixture {
    QTemporaryDir home;
    VirtualTime time;
    ScriptedPrompter prompter;
    Engine engine{DataDir(home.path()), time, time, prompter};
    int firstServer = engine.servers().create(); // as the configuration leaves at least one tab
    MainWindow window{engine};

    WindowFixture() { window.show(); }

    Server& server(int i) { return engine.servers().at(i); }

    // Puts players into server i's image as a refresh packet would: {number, name, team, score, deaths, ping}.
    struct P {
        int number;
        QByteArray name;
        int team;
        int score = 0;
        int deaths = 0;
        int ping = 50;
        std::array<quint8, 4> ip{10, 0, 0, 1};
    };
    void setPlayers(int i, const QList<P>& players, quint8 gameType = 3)
    {
        RefreshImage image = server(i).image();
        for (int e = 1; e <= RefreshImage::Entries; ++e) {
            image.PlayerTeam[e] = 255;
            image.PlayerNum[e] = 0;
        }
        int e = 1;
        for (const P& p : players) {
            image.PlayerNum[e] = quint8(p.number);
            image.PlayerName[e] = p.name;
            image.PlayerTeam[e] = quint8(p.team);
            image.PlayerScore[e] = quint16(p.score);
            image.PlayerDeaths[e] = quint16(p.deaths);
            image.PlayerPing[e] = p.ping;
            image.PlayerIP[e] = p.ip;
            ++e;
        }
        image.GameType = gameType;
        server(i).takeRefresh(image);
    }
};

} // namespace morva::test
