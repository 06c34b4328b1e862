#pragma once

#include <QFrame>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace morva {

class Engine;

// Host, Port, Password and the buttons above the player list. Connect toggles the current server (so
// does Enter in any field); a right click on it opens the connection menu; the caption, the fields and
// the check marks follow the current server.
class ConnectionBar final : public QFrame {
    Q_OBJECT
public:
    explicit ConnectionBar(Engine& engine, QWidget* parent = nullptr);

    QComboBox* host() const { return m_host; }
    QLineEdit* port() const { return m_port; }
    QLineEdit* password() const { return m_pass; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* favouritesButton() const { return m_favourites; }
    QPushButton* settingsButton() const { return m_settings; }
    QToolButton* refreshButton() const { return m_refresh; }
    QMenu* connectionMenu() const { return m_menu; }
    QAction* autoReconnectAction() const { return m_autoRetry; }
    QAction* connectOnStartupAction() const { return m_autoConnect; }

    // The fields as bytes, for the connection manager and the tab switch.
    QByteArray hostText() const;
    QByteArray portText() const;
    QByteArray passText() const;
    void setFields(const QByteArray& host, quint16 port, const QByteArray& pass);

    // Caption, fields and check marks from the current server.
    void followCurrentServer();
    // The Connect button's action (also Enter in a field and the hot keys C and D).
    void toggle();

Q_SIGNALS:
    void favouritesRequested();
    void settingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildMenu();

    Engine& m_engine;
    QComboBox* m_host;
    QLineEdit* m_port;
    QLineEdit* m_pass;
    QPushButton* m_connect;
    QPushButton* m_favourites;
    QPushButton* m_settings;
    QToolButton* m_refresh;
    QMenu* m_menu = nullptr;
    QAction* m_autoRetry = nullptr;
    QAction* m_autoConnect = nullptr;
};

} // namespace morva
