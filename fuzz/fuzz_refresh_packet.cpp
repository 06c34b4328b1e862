// The refresh packet decoder on any bytes, and on any 1576 bytes (shorter inputs padded).
#include "core/refresh_image.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    if (RefreshImage::decode(in).has_value() != (in.size() == RefreshImage::PacketSize))
        std::abort();

    QByteArray packet = in.left(RefreshImage::PacketSize);
    packet.append(RefreshImage::PacketSize - packet.size(), '\0');
    const std::optional<RefreshImage> image = RefreshImage::decode(packet);
    if (!image)
        std::abort();
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        if (image->PlayerName[e].size() > RefreshImage::MaxNameLength)
            std::abort();
        (void)image->ipText(e);
        (void)image->listed(e);
    }
    if (image->CurrentMap.size() > RefreshImage::MaxMapLength || image->NextMap.size() > RefreshImage::MaxMapLength)
        std::abort();
    return 0;
}
