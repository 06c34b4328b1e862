#pragma once

#include "gui/settings/settings_page.h"
#include "gui/settings/settings_support.h"

#include <QList>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace morva {

class DataDir;

// The "Web" page: whether and where the window serves the web console, its TLS files, what moderators
// may send besides their own commands and which roles must log in with a one-time code. Accounts are
// made on the command line; the page says how.
class WebPage final : public SettingsPage {
    Q_OBJECT
public:
    WebPage(const DataDir& dir, settings::FileChooser& files, QWidget* parent = nullptr);

    void load(const SettingsValues& values) override;
    void save(SettingsValues& values) const override;

    QPushButton* certBrowseButton() const { return m_certBrowse; }
    QPushButton* keyBrowseButton() const { return m_keyBrowse; }

private:
    void browse(QLineEdit* box);

    const DataDir& m_dir;
    settings::FileChooser& m_files;
    QCheckBox* m_enabled = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_cert = nullptr;
    QLineEdit* m_key = nullptr;
    QPushButton* m_certBrowse = nullptr;
    QPushButton* m_keyBrowse = nullptr;
    QLineEdit* m_maxBanModerator = nullptr;
    QLineEdit* m_maxBanAdmin = nullptr;
    QLineEdit* m_moderatorCommands = nullptr;
    QList<QCheckBox*> m_totp; // one per role, in the roles' order
    QCheckBox* m_metrics = nullptr;
    // A new metrics token, typed or made by "New token"; empty keeps the one held (never shown).
    QLineEdit* m_metricsToken = nullptr;
    QPushButton* m_newToken = nullptr;
    QPushButton* m_removeToken = nullptr;
    bool m_tokenRemoved = false;
};

} // namespace morva
