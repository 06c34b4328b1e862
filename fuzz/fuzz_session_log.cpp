// The session log reader of the log import: any file reads without a crash or a hang, every
// non-empty line becomes at most one record or one skipped line, and no record holds a line end
// or a password (masking a record again changes nothing).
#include "core/text_codec.h"
#include "history/history_line.h"
#include "history/session_log_parser.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::app();
    const QByteArray content = fuzz::bytes(data, size);
    const ParsedSessionLog p = parseSessionLog(content, QStringLiteral("fuzz"));
    if (p.lines.size() + p.skipped > content.count('\n') + 1)
        std::abort();
    if (p.players.size() > p.lines.size())
        std::abort();
    for (const LineRecord& l : p.lines) {
        if (l.text.contains(QLatin1Char('\n')) || l.text.contains(QLatin1Char('\r')))
            std::abort();
        // "/password " with nothing after it names no password.
        if (l.text.startsWith(QLatin1String("/password "), Qt::CaseInsensitive) && l.text.size() > 10 &&
            l.text.mid(10) != QLatin1String("***"))
            std::abort();
        const QByteArray stored = toServer(l.text);
        if (redactSecrets(stored) != stored)
            std::abort();
    }
    return 0;
}
