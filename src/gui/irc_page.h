#pragma once

#include <QWidget>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace morva {

// The "IRC Bot Console" page: the connect toggle, "Settings", the IRC console, the channel's users and
// the IRC command line. It only shows and reports; the IRC client is bound to it through these hooks.
class IrcPage final : public QWidget {
    Q_OBJECT
public:
    explicit IrcPage(QWidget* parent = nullptr);

    QPushButton* connectButton() const { return m_connect; }
    QPushButton* settingsButton() const { return m_settings; }
    QPlainTextEdit* console() const { return m_console; }
    QListWidget* userBox() const { return m_users; }
    QComboBox* commandLine() const { return m_cmd; }

    // Hooks for the IRC client.
    void appendLine(const QByteArray& line);
    // The model dropped its count oldest lines: so does the view.
    void dropLines(qsizetype count);
    void setUsers(const QList<QByteArray>& nicks); // kept sorted alphabetically
    void setConnected(bool up);                    // the button's caption
    // Enter in the command line acts only while connected (the client decides; sent lines are kept).
    void rememberSent(const QByteArray& line);

Q_SIGNALS:
    void connectToggled();
    void settingsRequested();
    void commandEntered(const QByteArray& line);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPushButton* m_connect;
    QPushButton* m_settings;
    QPlainTextEdit* m_console;
    QListWidget* m_users;
    QComboBox* m_cmd;
};

} // namespace morva
