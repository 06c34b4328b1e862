#pragma once

#include "gui/settings/settings_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace morva {

// The "General" page: the global settings and those of the server the dialog was opened for.
// Controls carry their historical names as object names (Auto, refresh, savelog, balancediff ...).
class GeneralPage final : public SettingsPage {
    Q_OBJECT
public:
    explicit GeneralPage(QWidget* parent = nullptr);

    void load(const SettingsValues& values) override;
    void save(SettingsValues& values) const override;

    QCheckBox* savelog() const { return m_savelog; }

Q_SIGNALS:
    // "check updates now".
    void updateCheckRequested();

private:
    QWidget* buildGlobal();
    QWidget* buildServer();

    QCheckBox* m_auto = nullptr;
    QLineEdit* m_refresh = nullptr;
    QCheckBox* m_minToTray = nullptr;
    QCheckBox* m_playersOnTab = nullptr;
    QCheckBox* m_sortRefresh = nullptr;
    QCheckBox* m_autoUpdate = nullptr;
    QComboBox* m_updateFreq = nullptr;
    QPushButton* m_manualUpdate = nullptr;
    QLineEdit* m_downAlarm = nullptr;

    QLineEdit* m_groups = nullptr;
    QCheckBox* m_savePass = nullptr;
    QCheckBox* m_savelog = nullptr;
    QCheckBox* m_hideRegistered = nullptr;
    QCheckBox* m_hideKills = nullptr;
    QCheckBox* m_autoSwap = nullptr;
    QCheckBox* m_autoBalance = nullptr;
    QLineEdit* m_balanceDiff = nullptr;
    QCheckBox* m_autoSay = nullptr;
    QLineEdit* m_autoMsgTime = nullptr;
    QPlainTextEdit* m_autoMsgList = nullptr;
};

} // namespace morva
