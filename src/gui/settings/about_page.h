#pragma once

#include "gui/settings/settings_page.h"

class QPlainTextEdit;

namespace morva {

// The "About" page: the product's name and a few lines of free text. A click into the text hands
// the focus to the given widget (the dialog's "OK"), so the text never shows a caret.
class AboutPage final : public SettingsPage {
    Q_OBJECT
public:
    explicit AboutPage(QWidget* parent = nullptr);

    void setFocusTarget(QWidget* target) { m_target = target; }
    void load(const SettingsValues&) override {}
    void save(SettingsValues&) const override {}
    QPlainTextEdit* text() const { return m_text; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_target = nullptr;
};

} // namespace morva
