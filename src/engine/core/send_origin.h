#pragma once

#include <QByteArray>

namespace morva {

// Who asked for the lines sent while one of these is alive ("command line", "player menu",
// "script <file>"...). The outermost one wins: a timer's script that submits through the command
// line still counts as the timer. Everything runs on the GUI thread, so the current origin is
// simply the innermost live scope on this thread.
class SendOrigin final {
public:
    explicit SendOrigin(QByteArray origin);
    // While alive, the origin in force (or `fallback` when nobody said) carries a suffix, so a command
    // sent to a group tells who sent it and to which ("web alice @eu"); the origin before comes back after.
    SendOrigin(const QByteArray& fallback, const QByteArray& suffix);
    ~SendOrigin();
    SendOrigin(const SendOrigin&) = delete;
    SendOrigin& operator=(const SendOrigin&) = delete;

    // Empty when nobody said.
    static QByteArray current();

    // The origin of the login sequence; its lines are never recorded.
    static constexpr const char* Login = "login";

private:
    bool m_owner = false;
    bool m_qualified = false;
    QByteArray m_before;
};

} // namespace morva
