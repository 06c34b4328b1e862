/*
 * Turns the alert object's signals into a desktop notice, and a click on that notice back into a
 * clearing of the alert. alertRaised leads to show(), which beeps and puts the alert's text into
 * the tray balloon or, failing that, into the popup; cleared hides the popup. A click on either
 * the popup or the balloon ends in onAlertClicked, which clears the alert and, with Ctrl held,
 * brings the main window back.
 */
#include "gui/admin_alert_notifier.h"

#include "automation/admin_alert.h"
#include "gui/alert_popup.h"
#include "gui/text_codec.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

namespace morva {

// The notifier is a child of the window and goes with it; the popup has no parent, so the
// destructor deletes it.
AdminAlertNotifier::AdminAlertNotifier(AdminAlert& alert, QWidget& window)
    : QObject(&window)
    , m_alert(alert)
    , m_window(window)
    , m_popup(new AlertPopup)
{
    connect(&m_alert, &AdminAlert::alertRaised, this,
            [this](const QByteArray& title, const QList<QByteArray>&) { show(title); });
    connect(&m_alert, &AdminAlert::cleared, m_popup, &QWidget::hide);
    connect(m_popup, &AlertPopup::clicked, this, &AdminAlertNotifier::onAlertClicked);
}

AdminAlertNotifier::~AdminAlertNotifier()
{
    delete m_popup; // a top-level window of its own
}

void AdminAlertNotifier::setTrayIcon(QSystemTrayIcon* tray)
{
    // The old tray's connections are dropped first, so a replaced tray no longer reaches this
    // object.
    if (m_tray)
        disconnect(m_tray, nullptr, this, nullptr);
    m_tray = tray;
    // A balloon click carries no modifiers, so they are read from the keyboard at the moment of
    // the click.
    if (m_tray)
        connect(m_tray, &QSystemTrayIcon::messageClicked, this,
                [this] { onAlertClicked(QGuiApplication::queryKeyboardModifiers()); });
}

void AdminAlertNotifier::show(const QByteArray& title)
{
    // The balloon's text: the lines, each with its line break, cut to what a balloon holds.
    QString text = fromServer(m_alert.text());
    // Line breaks become single newlines and one trailing break is dropped, so "a\r\nb\r\n"
    // becomes "a\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QApplication::beep();
    // A hidden tray icon (the window is shown) or a desktop without a tray falls back to the
    // popup.
    if (m_tray && m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray->showMessage(fromServer(title), text, QSystemTrayIcon::Information, 0);
        return;
    }
    m_popup->showAlert(fromServer(title), text);
}

void AdminAlertNotifier::onAlertClicked(Qt::KeyboardModifiers modifiers)
{
    // Any click clears the alert, before the Ctrl check.
    m_alert.clear();
    if (!(modifiers & Qt::ControlModifier))
        return;
    m_window.show();
    // Only the minimised bit is removed, so a maximised window comes back maximised.
    m_window.setWindowState((m_window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window.raise();
    m_window.activateWindow();
    Q_EMIT restoreRequested();
}

} // namespace morva
