// The refresh packet decoder on any bytes, and on any 1576 and 1992 bytes (shorter inputs padded).
#include "core/refresh_image.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    // Decoding succeeds exactly for the two packet sizes; any other length must give no image.
    const bool sized = in.size() == RefreshImage::PacketSize || in.size() == RefreshImage::ExtendedPacketSize;
    if (RefreshImage::decode(in).has_value() != sized)
        std::abort();

    // For each size, the input is cut or padded with NULs to that size (10 input bytes get 1566
    // NULs for the short size); it must then decode, with Extended set only for the extended size.
    for (const qsizetype size : {RefreshImage::PacketSize, RefreshImage::ExtendedPacketSize}) {
        QByteArray packet = in.left(size);
        packet.append(size - packet.size(), '\0');
        const std::optional<RefreshImage> image = RefreshImage::decode(packet);
        if (!image || image->Extended != (size == RefreshImage::ExtendedPacketSize))
            std::abort();
        // Entries are numbered from 1 up to Entries; every decoded name and hardware id stays
        // within its bound.
        for (int e = 1; e <= RefreshImage::Entries; ++e) {
            if (image->PlayerName[e].size() > RefreshImage::MaxNameLength ||
                image->PlayerHwid[e].size() > RefreshImage::MaxHwidLength)
                std::abort();
            (void)image->ipText(e);
            (void)image->listed(e);
        }
        // Both map names stay within the map length bound.
        if (image->CurrentMap.size() > RefreshImage::MaxMapLength || image->NextMap.size() > RefreshImage::MaxMapLength)
            std::abort();
    }
    return 0;
}
