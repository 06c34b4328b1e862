#pragma once

#include <QFrame>

class QLabel;

namespace morva {

// The desktop alert where the desktop has no tray for a balloon: a small always-on-top window at the
// bottom right of the screen's work area, with the title and the list of requests. A click on it is
// reported with the keyboard modifiers held at that moment.
class AlertPopup final : public QFrame {
    Q_OBJECT
public:
    explicit AlertPopup(QWidget* parent = nullptr);

    void showAlert(const QString& title, const QString& text);
    QLabel* titleLabel() const { return m_title; }
    QLabel* textLabel() const { return m_text; }

Q_SIGNALS:
    void clicked(Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    QLabel* m_title;
    QLabel* m_text;
};

} // namespace morva
