#pragma once

#include "gui/settings/settings_page.h"

class QCheckBox;
class QLineEdit;

namespace morva {

// The "History" page: how long the history keeps lines, how large its file may grow, and whether the
// tab the dialog was opened for is recorded.
class HistoryPage final : public SettingsPage {
    Q_OBJECT
public:
    explicit HistoryPage(QWidget* parent = nullptr);

    void load(const SettingsValues& values) override;
    void save(SettingsValues& values) const override;

    QCheckBox* recordTab() const { return m_record; }
    QLineEdit* days() const { return m_days; }
    QLineEdit* maxMB() const { return m_maxMB; }

private:
    QCheckBox* m_record = nullptr;
    QLineEdit* m_days = nullptr;
    QLineEdit* m_maxMB = nullptr;
};

} // namespace morva
