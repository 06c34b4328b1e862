#pragma once

#include <QByteArray>
#include <QStringList>

namespace morva {

// A command of MORVA's own typed on the command line ("/mban ..."): carried out by the engine, never
// sent to a server as typed. The command line asks each installed one before sending a text.
class LocalCommand {
public:
    virtual ~LocalCommand() = default;
    // Whether `text` is one of its commands when typed on `tab` (its first word, any ASCII case;
    // some depend on the tab's server, such as OpenSoldat's "/tempban").
    virtual bool handles(int tab, const QByteArray& text) const = 0;
    // Carries it out for ActingAdmin::current(); answers go to the console of `tab`. `scope`: the
    // groups the text was sent to ("@eu /mban ..."), empty when it named none.
    virtual void run(int tab, const QByteArray& text, const QStringList& scope) = 0;
};

} // namespace morva
