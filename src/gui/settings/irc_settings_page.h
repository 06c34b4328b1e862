#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace morva {

class Prompter;
struct TIRCConfig;

// The "IRC" page: the bot's settings. Everything but the command prefix is locked while the bot is
// connected, since those settings only take effect at the next connect.
class IrcSettingsPage final : public QWidget {
    Q_OBJECT
public:
    explicit IrcSettingsPage(QWidget* parent = nullptr);

    void fill(const TIRCConfig& irc);
    // Stops at a port that is not an integer (the user is told); false then.
    bool takeBack(TIRCConfig& irc, Prompter& prompter);
    void setLocked(bool locked);

private:
    QLineEdit* m_server = nullptr;
    QLineEdit* m_port = nullptr;
    QCheckBox* m_tls = nullptr;
    QLineEdit* m_fingerprint = nullptr;
    QLineEdit* m_nick = nullptr;
    QLineEdit* m_altNick = nullptr;
    QLineEdit* m_channel = nullptr;
    QLineEdit* m_key = nullptr;
    QLineEdit* m_prefix = nullptr;
    QCheckBox* m_auth = nullptr;
    QLineEdit* m_bot = nullptr;
    QLineEdit* m_cmd = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_pass = nullptr;
};

} // namespace morva
