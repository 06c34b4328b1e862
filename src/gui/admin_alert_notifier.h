#pragma once

#include <QList>
#include <QObject>

class QSystemTrayIcon;
class QWidget;

namespace morva {

class AdminAlert;
class AlertPopup;

// Shows the engine's admin alerts on the desktop: as the tray icon's balloon when there is a visible tray
// icon on a desktop with a tray, else in an always-on-top popup; each alert also sounds the system bell.
// A click clears the list; with Ctrl held it also brings the window back.
class AdminAlertNotifier final : public QObject {
    Q_OBJECT
public:
    AdminAlertNotifier(AdminAlert& alert, QWidget& window);
    ~AdminAlertNotifier() override;

    // The program's tray icon, when it has one (it may be hidden while the window is shown).
    void setTrayIcon(QSystemTrayIcon* tray);
    AlertPopup* popup() const { return m_popup; }

    // onAlertClicked: the balloon or popup was clicked.
    void onAlertClicked(Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    // Ctrl+click: the window is to come back from the tray (the tray icon's owner removes it).
    void restoreRequested();

private:
    void show(const QByteArray& title);

    AdminAlert& m_alert;
    QWidget& m_window;
    QSystemTrayIcon* m_tray = nullptr;
    AlertPopup* m_popup;
};

} // namespace morva
