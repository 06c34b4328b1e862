#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace morva::test {

// Acts on the next modal dialog once it is open, so a test can drive a dialog that runs its own exec()
// without ever hanging on it: a modal still open when the bound runs out is closed and reported.
class ModalDriver final : public QObject {
public:
    explicit ModalDriver(std::function<void(QWidget*)> act, int boundMs = 5000)
        : m_act(std::move(act))
        , m_bound(boundMs)
    {
        m_clock.start();
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start();
    }

    bool acted() const { return m_acted; }
    bool timedOut() const { return m_timedOut; }
    bool leftOpen() const { return m_leftOpen; }

private:
    void poll()
    {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            m_timer.stop();
            m_acted = true;
            QPointer<QWidget> opened(modal);
            m_act(modal);
            // A dialog the action left open (a failed check inside it) is closed, never waited on.
            QTimer::singleShot(m_bound, this, [this, opened] {
                if (opened && opened->isVisible()) {
                    m_leftOpen = true;
                    opened->close();
                }
            });
            return;
        }
        if (m_clock.elapsed() > m_bound) {
            m_timer.stop();
            m_timedOut = true;
        }
    }

    std::function<void(QWidget*)> m_act;
    int m_bound;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_acted = false;
    bool m_timedOut = false;
    bool m_leftOpen = false;
};

} // namespace morva::test
