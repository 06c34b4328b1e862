#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

class QSystemTrayIcon;
class QMenu;

namespace morva {

class Engine;
class MainWindow;
class SettingsDialog;
class UpdateCheck;

// What makes the window a running program: the closing order, the tray, the IRC page bound to the
// bot, the settings dialog and the update check. Watches the window's close and minimise events; what else
// runs beside the window (the web console) follows startedUp() and closing().
class AppShell final : public QObject {
    Q_OBJECT
public:
    AppShell(Engine& engine, MainWindow& window, QString executablePath, QObject* parent = nullptr);
    ~AppShell() override;

    // After the engine's start-up: the stored window bounds (on a first start a size for the screen),
    // the notes of a finished update and the automatic check when due.
    void started();
    // The window's size on a first start, for a screen with this much room: large enough to show the
    // player list and the console comfortably, never smaller than the window's own default.
    static QSize firstWindowSize(const QSize& available);
    // The window's close, in order; false when it is refused.
    bool closeRequested();
    void restoreFromTray();
    void openSettings(int page = -1);

    UpdateCheck& updateCheck() { return *m_update; }
    QSystemTrayIcon* tray() const { return m_tray; }

Q_SIGNALS:
    // The window is up after the engine's start-up.
    void startedUp();
    // The close was accepted; the engine closes next.
    void closing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindIrcPage();
    void minimised();
    void storeBounds();

    Engine& m_engine;
    MainWindow& m_window;
    QString m_exe;
    std::unique_ptr<UpdateCheck> m_update;
    QPointer<SettingsDialog> m_settings;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    bool m_closing = false;
};

} // namespace morva
