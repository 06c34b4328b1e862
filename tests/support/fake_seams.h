#pragma once

#include "core/engine_seams.h"

#include <functional>

namespace morva::test {

// Stands in for the automation: records the scripts the engine asks for instead of running them.
struct RecordingRunner final : ScriptRunner {
    std::function<void(const QList<QByteArray>&, const QList<QByteArray>&, const QByteArray&, int)> onRun;
    std::function<void()> onReset;

    void runScript(const QList<QByteArray>& names, const QList<QByteArray>& values, const QByteArray& file,
                   int server) override
    {
        if (onRun)
            onRun(names, values, file, server);
    }
    void resetCondition() override
    {
        if (onReset)
            onReset();
    }
};

// Stands in for the IRC bot: records what the engine and scripts tell the channel.
struct FakeChannel final : ChannelLink {
    bool connected = true;
    QByteArray nickName = "Morva";
    QList<QByteArray> announced;
    QList<QByteArray> messages;
    int toggles = 0;

    bool isConnected() const override { return connected; }
    void announce(const QByteArray& text) override { announced << text; }
    void message(const QByteArray& text) override { messages << text; }
    void toggle() override { ++toggles; }
    QByteArray nick() const override { return nickName; }
};

} // namespace morva::test
