#pragma once

#include <QLineEdit>

namespace morva {

// An edit box laid over a list cell: Enter commits, Escape closes it without committing, leaving it
// reports its text. Enter and Escape stay inside the box (they do not press "OK" or "Cancel").
class InPlaceEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit InPlaceEdit(QWidget* parent = nullptr);

    // Shows the box at the rectangle holding the text, focused.
    void start(const QRect& rect, const QString& text);
    // Hides the box without reporting anything.
    void dismiss();

Q_SIGNALS:
    void committed(const QString& text);
    void left(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool m_open = false;
};

} // namespace morva
