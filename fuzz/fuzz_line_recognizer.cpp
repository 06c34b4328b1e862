// The line recognisers fed arbitrary server lines, read in both dialects, against a refresh image
// made of arbitrary packet bytes. Input: one byte of flags (bit 0: the lines come from an OpenSoldat
// server; bit 1: the tab swaps teams automatically), up to 1576 packet bytes (shorter inputs are
// padded), then lines separated by LF.
// Checks what the pipeline relies on: speakers are entries of the image, edits keep the time prefix.
#include "core/line_recognizer.h"
#include "core/server_dialect.h"
#include "core/wildcard.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 flags = data[0];
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    QByteArray packet = rest.left(RefreshImage::PacketSize);
    packet.append(RefreshImage::PacketSize - packet.size(), '\0');
    const RefreshImage image = RefreshImage::decode(packet).value_or(RefreshImage{});
    const ServerDialect& dialect = flags & 1 ? ServerDialect::openSoldat() : ServerDialect::classic();

    int n = 0;
    for (const QByteArray& line : rest.mid(RefreshImage::PacketSize).split('\n')) {
        if (++n > 256)
            break;
        const ClassicLine classic = dialect.toClassic(line);
        const ServerReply reply = RecognizeReply(classic.text);
        if (reply.refreshFollows)
            continue;
        const QByteArray p = "(12:00:00) " + classic.text;
        RecognizeTriggers(p, flags & 2);
        const ChatLine chat = RecognizeChat(p, image);
        for (const Speech& s : chat.speeches)
            check(s.entry >= 1 && s.entry <= RefreshImage::Entries);
        // The speakers are exactly those whose name pattern matches, as the matcher reads it.
        QList<int> expected;
        if (BenneVan("(??:??:??) [*]*", p)) {
            for (int e = 1; e <= RefreshImage::Entries && (e == 1 || image.PlayerTeam[e] <= 6); ++e)
                if (BenneVan("(??:??:??) [" + image.PlayerName[e] + "]*", p))
                    expected.append(e);
        } else if (BenneVan("(??:??:??) (TEAM)[*] *", p)) {
            for (int e = 1; e <= RefreshImage::Entries; ++e)
                if (BenneVan("(??:??:??) (TEAM)[" + image.PlayerName[e] + "] *", p))
                    expected.append(e);
        }
        QList<int> found;
        for (const Speech& s : chat.speeches)
            found.append(s.entry);
        check(found == expected);
        const QByteArray edited = ApplyChatEdits(p, chat);
        check(edited.contains("(12:00:00) "));
        IsLobbyLine(edited);
        IsKillLine(edited);
        for (const PseudoCommand& c : RecognizePseudoCommands(edited))
            if (c.kind == PseudoCommand::Kind::Load && IsLoadableScriptName(c.argument))
                check(!c.argument.contains('/') && !c.argument.contains('\\') && !c.argument.contains(".."));
        for (const Notice& notice : RecognizeNotices(edited))
            check(notice.first.size() <= edited.size() && notice.second.size() <= edited.size());
    }
    return 0;
}
