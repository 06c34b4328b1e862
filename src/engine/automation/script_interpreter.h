#pragma once

#include <QByteArray>
#include <QList>

namespace morva {

class ScriptHost;

// MORVA's line-oriented script language: one line at a time, with the variable table of the run.
// The condition state is one set for the whole program; a run starts with resetCondition().
class ScriptInterpreter final {
public:
    explicit ScriptInterpreter(ScriptHost& host);

    // Interprets one line (already trimmed by the runner). False when the line failed (a number
    // that does not convert, a file that cannot be written, a failed send): the run must end.
    bool ParseScript(const QByteArray& Line, const QList<QByteArray>& Names, const QList<QByteArray>& Values,
                     int Slot);

    void resetCondition() {
        Skipping = false;
        InIf = false;
    }

    // The condition state; LastLeft and LastRight survive from one run to the next.
    bool Skipping = false;
    bool InIf = false;
    QByteArray LastLeft;
    QByteArray LastRight;

    // Exposed for the tests of their quirks.
    static QByteArray substitute(QByteArray line, const QList<QByteArray>& names,
                                 const QList<QByteArray>& values);
    static QByteArray substituteExtra(QByteArray text, const QList<QByteArray>& names,
                                      const QList<QByteArray>& values);

private:
    void evaluateIf(const QByteArray& line, const QList<QByteArray>& values);
    bool timer(const QByteArray& line, const QList<QByteArray>& names, const QList<QByteArray>& values,
               int slot);
    bool writeFile(const QByteArray& line, const QList<QByteArray>& names, const QList<QByteArray>& values);

    ScriptHost& m_host;
};

} // namespace morva
