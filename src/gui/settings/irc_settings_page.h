#pragma once

#include "gui/settings/settings_page.h"

class QCheckBox;
class QLineEdit;

namespace morva {

// The "IRC" page: the bot's settings. Everything but the command prefix is locked while the bot is
// connected, since those settings only take effect at the next connect.
class IrcSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    explicit IrcSettingsPage(QWidget* parent = nullptr);

    void load(const SettingsValues& values) override;
    void save(SettingsValues& values) const override;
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
