// The IRC line parser on any bytes.
#include "irc/irc_message.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    const IrcMessage m = IrcMessage::parse(in);
    // Exactly one line end goes: LF, CR LF or a lone CR.
    QByteArray expected = in;
    if (expected.endsWith('\n'))
        expected.chop(1);
    if (expected.endsWith('\r'))
        expected.chop(1);
    // Exactly one line end is removed: "a\r\n" gives "a", while "a\n\r" keeps "a\n".
    if (m.line() != expected)
        std::abort();
    // A valid message's command is upper case.
    if (m.isValid() && m.command() != m.command().toUpper())
        std::abort();
    // A non-negative numeric means the command is a three-character reply code no greater than
    // 999.
    if (m.numeric() >= 0 && (m.command().size() != 3 || m.numeric() > 999))
        std::abort();
    // A trailing parameter must also be the last one in params().
    if (m.hasTrailing() && (m.params().isEmpty() || m.trailing() != m.params().constLast()))
        std::abort();
    (void)m.nick();
    (void)m.ident();
    (void)m.host();
    (void)m.param(-1);
    (void)m.param(m.params().size());
    // The CTCP accessors are called only for a CTCP message.
    if (m.isCtcp()) {
        (void)m.ctcpCommand();
        (void)m.ctcpArgs();
    }
    return 0;
}
