#pragma once

#include "core/prompter.h"

#include <QDialog>
#include <QTimer>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace morva {

class NamePicker;

// The parameter dialog: a label, the edit box ParamValue and four buttons that end it with Yes, Ok,
// Cancel and No. Enter in the edit box acts as the second button, Escape as the third; it has no close
// box. The name picker sits at its right edge while it is open and the picker is enabled.
class ParamDialogBox final : public QDialog {
    Q_OBJECT
public:
    explicit ParamDialogBox(QWidget* parent = nullptr);

    // Captions of the four buttons ("false" hides one) and whether the edit box is shown.
    void SetDialogButtons(const QByteArray& first, const QByteArray& second, const QByteArray& third,
                          const QByteArray& fourth, bool editShown);
    // Takes everything the request shows and runs the dialog modally.
    ParamAnswer ask(const ParamDialog& request);

    QLabel* label() const { return m_label; }
    QLineEdit* paramValue() const { return m_value; }
    QPushButton* button(int i) const { return m_buttons.at(size_t(i)); }
    NamePicker* picker() const { return m_picker; }
    ParamResult lastResult() const { return m_result; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void finish(ParamResult result);
    void placePicker();

    QLabel* m_label;
    QLineEdit* m_value;
    std::array<QPushButton*, 4> m_buttons{};
    NamePicker* m_picker;
    bool m_pickerEnabled = false;
    ParamResult m_result = ParamResult::None;
    QTimer m_follow; // keeps the picker at the dialog's edge while it is open
};

} // namespace morva
