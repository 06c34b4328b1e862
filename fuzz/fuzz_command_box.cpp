// The command box file parser: any file parses into at most 101 entries, and writing the entries
// and reading them again gives the same entries.
#include "admin/command_box_file.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<TCommandBox> entries = ParseCommandBox(fuzz::bytes(data, size));
    if (entries.size() > TCommandBox::MaxEntries)
        std::abort();
    if (ParseCommandBox(SerializeCommandBox(entries)) != entries)
        std::abort();
    return 0;
}
