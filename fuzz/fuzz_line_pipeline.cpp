// The line pipeline fed arbitrary server lines on a slot whose refresh image came from arbitrary
// packet bytes. Input: one byte of slot settings, up to 1576 packet bytes (shorter inputs are
// padded), then lines separated by LF; a line "REFRESHX" is followed by a second packet made of the
// same bytes. Event scripts are recorded, not run.
#include "core/engine.h"
#include "core/line_pipeline.h"
#include "core/virtual_time.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::app();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 flags = data[0];
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    QByteArray packet = rest.left(RefreshImage::PacketSize);
    packet.append(RefreshImage::PacketSize - packet.size(), '\0');
    const QList<QByteArray> lines = rest.mid(RefreshImage::PacketSize).split('\n');

    // One engine for the whole run (building one per input was most of the time); each input gets
    // a fresh slot and the engine's one-shot flags back.
    static VirtualTime time;
    static DeclinePrompter prompter;
    static Engine engine(DataDir(fuzz::home()), time, time, prompter);
    static int runs = 0;
    if (!engine.eventOccure)
        engine.eventOccure = [](const QList<QByteArray>& names, const QList<QByteArray>& values, const QByteArray&,
                                int) {
            if (names.size() != values.size())
                std::abort();
            ++runs;
        };
    while (engine.slots().count() > 0)
        engine.slots().remove(0);
    engine.ShowNextLine = true;
    engine.LogNextLine = true;
    engine.config().PlayersOnTab = flags & 0x10;
    const int slot = engine.slots().create();
    TServerList& s = engine.slots().at(slot);
    s.Name = "fuzz";
    s.HideKills = flags & 0x01;
    s.HideLobby = flags & 0x02;
    s.AutoBalance = flags & 0x04;
    s.AutoSwap = flags & 0x08;
    s.Logging = flags & 0x20;
    for (int e = 2; e <= 12; ++e) {
        s.EventOn[size_t(e)] = flags & 0x40;
        s.EventFile[e] = s.EventNames[e] + ".txt";
    }

    LinePipeline& pipeline = engine.pipeline();
    pipeline.processPacket(slot, packet);
    int n = 0;
    for (const QByteArray& line : lines) {
        if (++n > 256)
            break;
        if (!pipeline.processLine(slot, line) && line == "REFRESHX")
            pipeline.processPacket(slot, packet);
    }
    if (flags & 0x20 || lines.size() > 1)
        fuzz::clearHome();
    return 0;
}
