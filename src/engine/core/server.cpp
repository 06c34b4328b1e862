#include "core/server.h"

namespace morva {

int Server::playerCount() const
{
    if (!connected())
        return 0;
    int n = 0;
    for (int e = 1; e <= Entries; ++e)
        if (listed(e))
            ++n;
    return n;
}

} // namespace morva
