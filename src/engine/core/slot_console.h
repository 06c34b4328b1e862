#pragma once

#include <QByteArray>
#include <QObject>

#include <deque>

namespace morva {

// Console colours as 0xRRGGBB.
namespace colour {
constexpr quint32 Lime = 0x00FF00;    // normal console text
constexpr quint32 Aqua = 0x00FFFF;    // chat of a listed player
constexpr quint32 Yellow = 0xFFFF00;  // echoed /say and /pm, server messages
constexpr quint32 SkyBlue = 0xA6CAF0; // team chat
constexpr quint32 Silver = 0xC0C0C0;  // muted chat
} // namespace colour

struct ConsoleLine {
    QByteArray text;
    quint32 rgb = colour::Lime;
};

// One slot's console as a model: the pipeline, scripts and the runner append here, the window and
// the headless runner render it. It keeps at most maxLines(); older lines leave the top.
class SlotConsole final : public QObject {
    Q_OBJECT
public:
    explicit SlotConsole(QObject* parent = nullptr);

    void append(const QByteArray& text, quint32 rgb = colour::Lime);
    void clear();

    const std::deque<ConsoleLine>& lines() const { return m_lines; }
    qsizetype maxLines() const { return m_maxLines; }
    void setMaxLines(qsizetype n);

    static constexpr qsizetype DefaultMaxLines = 20000;

Q_SIGNALS:
    void lineAppended(const morva::ConsoleLine& line);
    void linesDropped(qsizetype count); // from the top, to keep within maxLines()
    void cleared();

private:
    void trim();
    std::deque<ConsoleLine> m_lines;
    qsizetype m_maxLines = DefaultMaxLines;
};

} // namespace morva
