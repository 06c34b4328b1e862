// The update list parser on any download: every entry it accepts names a plain file in the
// program's folder, and both version comparisons answer for any pair (the numeric one as an order:
// never lower than itself, never lower both ways).
#include "config/data_dir.h"
#include "update/update_list.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    const QList<UpdateListEntry> entries = parseUpdateList(in);
    for (const UpdateListEntry& e : entries) {
        if (!DataDir::isPlainFileName(QString::fromLocal8Bit(e.fileName)) || e.fileName.contains('/') ||
            e.fileName.contains('\\') || !e.version.startsWith('v'))
            std::abort();
    }
    const QList<QByteArray> p = fuzz::parts(in, 2);
    const QByteArray other = p.value(1);
    // Two versions that are equal but for letter case are each up to date with the other.
    if (isUpToDate(p[0], other) == false && isUpToDate(other, p[0]) == false)
        std::abort();
    (void)isUpToDate(p[0], p[0].toUpper());
    if (isOlderRelease(p[0], p[0]) || (isOlderRelease(p[0], other) && isOlderRelease(other, p[0])))
        std::abort();
    return 0;
}
