#pragma once

#include <QByteArray>
#include <QList>

#include <vector>

namespace morva {

class ScriptHost;

// A script line as read from its file, with what its own text says before any value is put in:
// read once when the file is read, not on every run.
struct ScriptLine {
    enum class Kind : quint8 {
        Other,
        Comment,
        Brace,
        If,
        EndIf,
        Else,
        IrcMsg,
        AdminMsg,
        Timer,
        Kill,
        Hide,
        HideLog,
        Clear,
        Write,
        WriteFile,
        Command
    };
    ScriptLine() = default;
    explicit ScriptLine(const QByteArray& line);
    QByteArray text;
    Kind kind = Kind::Other;
    bool dollar = false; // the text holds a '$'
};

// The variable table of a run: names in order, their values, and whether every name holds a '$'
// (then a line without one needs no substitution).
struct VariableTable {
    VariableTable() = default;
    VariableTable(QList<QByteArray> names, QList<QByteArray> values);
    // After names changed.
    void update();
    QList<QByteArray> names;
    QList<QByteArray> values;
    std::vector<bool> nameDollar;
    bool namesAllDollar = true;
};

// MORVA's line-oriented script language: one line at a time, with the variable table of the run.
// The condition state is one set for the whole program; a run starts with resetCondition().
class ScriptInterpreter final {
public:
    explicit ScriptInterpreter(ScriptHost& host);

    // Interprets one line (already trimmed by the runner). False when the line failed (a number
    // that does not convert, a file that cannot be written, a failed send): the run must end.
    bool ParseScript(const QByteArray& Line, const QList<QByteArray>& Names, const QList<QByteArray>& Values,
                     int Server);
    // The same for a line and a table read beforehand, as the event runner does on every run.
    bool ParseScript(const ScriptLine& Line, const VariableTable& Table, int Server);

    void resetCondition()
    {
        Skipping = false;
        InIf = false;
    }

    // The condition state; LastLeft and LastRight survive from one run to the next.
    bool Skipping = false;
    bool InIf = false;
    QByteArray LastLeft;
    QByteArray LastRight;

    // No substitution makes a line longer than this; a longer line is not run.
    static constexpr qsizetype MaxLineLength = 64 * 1024;

    // A line after substitution, with a mark for every byte that a value put there.
    struct Substituted {
        QByteArray text;
        QByteArray fromValue; // one byte per byte of text, nonzero where a value stands; empty: none
        bool tooLong = false; // the line would pass MaxLineLength; text is then empty
        bool holdsValue(qsizetype begin, qsizetype end) const;
        // The text from begin to end with every byte 0x01 that came from a value taken out.
        QByteArray withoutValueCtcp(qsizetype begin) const;
    };
    // Every name of the table, in table order, replaced in the script's own text only: text a value
    // brought in is never searched again, so no value can make the line grow beyond its values.
    static Substituted substitute(const QByteArray& line, const QList<QByteArray>& names,
                                  const QList<QByteArray>& values);
    // With marks false, fromValue stays empty (the caller does not ask where text came from).
    static Substituted substitute(const QByteArray& line, const VariableTable& table, bool marks = true);

private:
    void evaluateIf(const QByteArray& line, const QList<QByteArray>& values);
    bool timer(const Substituted& line, int server);
    bool writeFile(const Substituted& line);

    ScriptHost& m_host;
};

} // namespace morva
