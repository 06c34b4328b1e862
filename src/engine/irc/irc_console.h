#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

namespace morva {

// The IRC console as a model: lines are only ever appended, never cleared. Like a server's console
// it keeps at most maxLines() lines and maxBytes() bytes of them (each line counted with one byte
// more), the oldest leaving first, so a server that floods the bot cannot fill the memory. The
// window and the headless runner render it.
class IrcConsole final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr qsizetype DefaultMaxLines = 20000;
    static constexpr qsizetype DefaultMaxBytes = 16 * 1024 * 1024;

    void append(const QByteArray& line);
    const QList<QByteArray>& lines() const { return m_lines; }
    qsizetype bytes() const { return m_bytes; }

    qsizetype maxLines() const { return m_maxLines; }
    void setMaxLines(qsizetype n);
    qsizetype maxBytes() const { return m_maxBytes; }
    void setMaxBytes(qsizetype n);

Q_SIGNALS:
    void lineAppended(const QByteArray& line);
    // From the top, after the append that made them too many; the newest line always stays.
    void linesDropped(qsizetype count);

private:
    void trim();

    QList<QByteArray> m_lines;
    qsizetype m_bytes = 0;
    qsizetype m_maxLines = DefaultMaxLines;
    qsizetype m_maxBytes = DefaultMaxBytes;
};

} // namespace morva
