/*
 * Shows one server slot's console model as read-only green-on-black text, and adds new lines in
 * batches. The constructor queues the model's existing lines and flushes them at once, then
 * listens for appends and clears. Each append queues its line and starts a single-shot timer, so
 * flush() adds a whole batch in one edit block about once per interval. A left-button press sets
 * the slot's ReadingPaused flag so the text holds still while the operator selects. Releasing that
 * button copies the selection to the clipboard; endPause() then clears the flag, as do the context
 * menu, losing focus and hiding. Key presses are swallowed and reported through keyPressed().
 */
#include "gui/slot_console_view.h"

#include "core/line_pipeline.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <climits>

namespace morva {

namespace {
constexpr int FlushIntervalMs = 16; // about one frame
}

SlotConsoleView::SlotConsoleView(Engine& engine, TServerList& slot, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_engine(engine)
    , m_slot(slot)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMinimumHeight(84);
    // A zero-width cursor means no caret is drawn in this read-only view.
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
    // The document drops its oldest blocks once it passes the model's line limit. The limit is
    // clamped to INT_MAX because the block count is an int.
    document()->setMaximumBlockCount(int(qMin<qsizetype>(slot.Console->maxLines(), INT_MAX)));

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &SlotConsoleView::flush);

    // Lines the model already holds are flushed straight away rather than after the first timer
    // tick.
    SlotConsole* console = slot.Console.get();
    for (const ConsoleLine& l : console->lines())
        m_pending.push_back(l);
    flush();
    connect(console, &SlotConsole::lineAppended, this, &SlotConsoleView::onAppended);
    connect(console, &SlotConsole::cleared, this, &SlotConsoleView::onCleared);
}

void SlotConsoleView::onAppended(const ConsoleLine& line)
{
    m_pending.push_back(line);
    // Lines beyond the model's limit would be dropped by the document anyway; do not lay them out.
    const auto cap = size_t(m_slot.Console->maxLines());
    // Example: with a cap of 500 and 503 lines pending, the oldest 3 are erased and the newest 500
    // are kept.
    if (m_pending.size() > cap)
        m_pending.erase(m_pending.begin(), m_pending.end() - qsizetype(cap));
    // A running timer is not restarted, so a steady stream of lines is still flushed each interval
    // instead of being put off forever.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void SlotConsoleView::onCleared()
{
    // Pending lines came from the model that was just cleared, so they are dropped before the
    // widget is emptied.
    m_pending.clear();
    clear();
}

void SlotConsoleView::flush()
{
    m_flushTimer.stop();
    // The limit is read again on every flush, so a change to the model's limit takes effect with
    // the next batch.
    document()->setMaximumBlockCount(int(qMin<qsizetype>(m_slot.Console->maxLines(), INT_MAX)));
    if (m_pending.empty())
        return;
    QScrollBar* bar = verticalScrollBar();
    // Being within 2 steps of the end counts as being at the bottom. Only then is the view
    // scrolled down after the insert, so a reader who scrolled up is not moved.
    const bool atBottom = bar->value() >= bar->maximum() - 2;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    // The first line goes into the empty document's existing block, and every later line opens a
    // new block. Without this the console would start with a blank line.
    bool first = document()->isEmpty();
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
    m_pending.clear();
    if (atBottom)
        bar->setValue(bar->maximum());
}

void SlotConsoleView::mousePressEvent(QMouseEvent* e)
{
    // While the operator selects, the server is not read so the text stays still. Only a held left
    // button selects: a right button's menu takes the release, which would leave the server unread.
    if (e->button() == Qt::LeftButton)
        m_slot.ReadingPaused = true;
    QPlainTextEdit::mousePressEvent(e);
}

void SlotConsoleView::mouseReleaseEvent(QMouseEvent* e)
{
    QPlainTextEdit::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    QString text = textCursor().selectedText();
    // A selection marks line ends with the Unicode paragraph separator; the clipboard gets
    // ordinary newlines instead.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QApplication::clipboard()->setText(text);
    QTextCursor c = textCursor();
    c.clearSelection();
    setTextCursor(c);
    endPause();
    Q_EMIT selectionDone();
}

void SlotConsoleView::contextMenuEvent(QContextMenuEvent* e)
{
    endPause();
    QPlainTextEdit::contextMenuEvent(e);
}

void SlotConsoleView::focusOutEvent(QFocusEvent* e)
{
    endPause();
    QPlainTextEdit::focusOutEvent(e);
}

void SlotConsoleView::hideEvent(QHideEvent* e)
{
    endPause();
    QPlainTextEdit::hideEvent(e);
}

// The pipeline is woken only when a pause was actually on, so repeated calls from focus, hide and
// menu events do nothing extra.
void SlotConsoleView::endPause()
{
    if (!m_slot.ReadingPaused)
        return;
    m_slot.ReadingPaused = false;
    m_engine.pipeline().wake();
}

void SlotConsoleView::keyPressEvent(QKeyEvent* e)
{
    // The event is accepted and the base class never sees it, so keys neither edit nor move
    // anything here. What to do is left to the listeners of keyPressed().
    e->accept();
    Q_EMIT keyPressed();
}

} // namespace morva
