#include "gui/server_console_view.h"

#include "core/line_pipeline.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <climits>

namespace morva {

namespace {
constexpr int FlushIntervalMs = 16; // about one frame
}

ServerConsoleView::ServerConsoleView(Engine& engine, Server& server, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_engine(engine)
    , m_server(server)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMinimumHeight(84);
    setCursorWidth(0);
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, Qt::black);
        p.setColor(group, QPalette::Text, QColor(0, 255, 0));
    }
    // The selection stays visible when the console loses the focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ServerConsoleView::flush);

    ServerConsole* console = &server.console();
    for (const ConsoleLine& l : console->lines())
        m_pending.push_back(l);
    flush();
    connect(console, &ServerConsole::lineAppended, this, &ServerConsoleView::onAppended);
    connect(console, &ServerConsole::linesDropped, this, &ServerConsoleView::onDropped);
    connect(console, &ServerConsole::cleared, this, &ServerConsoleView::onCleared);
}

void ServerConsoleView::onAppended(const ConsoleLine& line)
{
    m_pending.push_back(line);
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void ServerConsoleView::onDropped(qsizetype count)
{
    // The oldest lines go: first those laid out, then those waiting, which are never laid out. So
    // what the view holds is never more than the model.
    const qsizetype laidOut = std::min(count, m_shown);
    m_shown -= laidOut;
    m_unshown += laidOut;
    const qsizetype waiting = std::min(count - laidOut, qsizetype(m_pending.size()));
    m_pending.erase(m_pending.begin(), m_pending.begin() + waiting);
    if (laidOut > 0 && !m_flushTimer.isActive())
        m_flushTimer.start();
}

void ServerConsoleView::onCleared()
{
    m_pending.clear();
    m_shown = 0;
    m_unshown = 0;
    clear();
}

void ServerConsoleView::flush()
{
    m_flushTimer.stop();
    if (m_pending.empty() && m_unshown == 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum() - 2;
    QTextCursor c(document());
    c.beginEditBlock();
    if (m_unshown > 0 && m_shown == 0) {
        c.select(QTextCursor::Document);
        c.removeSelectedText();
    } else if (m_unshown > 0) {
        // One model line is one block: the first m_unshown blocks are the lines gone.
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, int(qMin<qsizetype>(m_unshown, INT_MAX)));
        c.removeSelectedText();
    }
    m_unshown = 0;
    c.movePosition(QTextCursor::End);
    bool first = m_shown == 0;
    QTextCharFormat fmt;
    for (const ConsoleLine& line : m_pending) {
        if (!first)
            c.insertBlock();
        first = false;
        fmt.setForeground(QColor::fromRgb(QRgb(line.rgb)));
        QString text = fromServer(line.text);
        // One model line is one block, so the widget drops exactly the lines the model drops.
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        c.insertText(text, fmt);
    }
    c.endEditBlock();
    m_shown += qsizetype(m_pending.size());
    m_pending.clear();
    if (atBottom)
        bar->setValue(bar->maximum());
}

void ServerConsoleView::mousePressEvent(QMouseEvent* e)
{
    // While the operator selects, the server is not read so the text stays still. Only a held left
    // button selects: a right button's menu takes the release, which would leave the server unread.
    if (e->button() == Qt::LeftButton)
        m_server.setReadingPaused(true);
    QPlainTextEdit::mousePressEvent(e);
}

void ServerConsoleView::mouseReleaseEvent(QMouseEvent* e)
{
    QPlainTextEdit::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QApplication::clipboard()->setText(text);
    QTextCursor c = textCursor();
    c.clearSelection();
    setTextCursor(c);
    endPause();
    Q_EMIT selectionDone();
}

void ServerConsoleView::contextMenuEvent(QContextMenuEvent* e)
{
    endPause();
    QPlainTextEdit::contextMenuEvent(e);
}

void ServerConsoleView::focusOutEvent(QFocusEvent* e)
{
    endPause();
    QPlainTextEdit::focusOutEvent(e);
}

void ServerConsoleView::hideEvent(QHideEvent* e)
{
    endPause();
    QPlainTextEdit::hideEvent(e);
}

void ServerConsoleView::endPause()
{
    if (!m_server.readingPaused())
        return;
    m_server.setReadingPaused(false);
    m_engine.pipeline().wake();
}

void ServerConsoleView::keyPressEvent(QKeyEvent* e)
{
    e->accept();
    Q_EMIT keyPressed();
}

} // namespace morva
