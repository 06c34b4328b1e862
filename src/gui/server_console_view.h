#pragma once

#include "core/server_console.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <deque>

namespace morva {

class Engine;
class Server;

// One server's console: black, lime by default, each line in its pipeline colour. Lines are gathered and
// laid out in batches so a flood does not re-layout per line; the widget holds the model's lines and
// drops from its top the ones the model drops, however many leave at once (the model bounds lines
// and bytes). Selecting text copies it and holds the server's reading.
class ServerConsoleView final : public QPlainTextEdit {
    Q_OBJECT
public:
    ServerConsoleView(Engine& engine, Server& server, QWidget* parent = nullptr);

    // Lays out every line gathered so far (tests and the screenshot call it; the timer does otherwise).
    void flush();
    int pendingLines() const { return int(m_pending.size()); }
    // Model lines laid out in the widget, not counting those dropped since the last batch.
    qsizetype shownLines() const { return m_shown; }

Q_SIGNALS:
    // A key was pressed here: the console never keeps the keyboard.
    void keyPressed();
    // The mouse was released: the focus goes to the player list.
    void selectionDone();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // The server is read again: the left button is no longer held here.
    void endPause();
    void onAppended(const ConsoleLine& line);
    void onDropped(qsizetype count);
    void onCleared();

    Engine& m_engine;
    Server& m_server;
    std::deque<ConsoleLine> m_pending; // appended, not laid out yet
    qsizetype m_shown = 0;             // laid out and still in the model
    qsizetype m_unshown = 0;           // laid out, gone from the model: removed with the next batch
    QTimer m_flushTimer;
};

} // namespace morva
