/*
 * Runs a modal prompt built from a ParamDialog request. ask copies the caption, label, value,
 * button captions and picker names into the widgets, then exec blocks until finish records a
 * result and closes the dialog. The answer pairs that result with the edit box's text, turned back
 * into server bytes. The name picker is a child tool window kept at the dialog's right edge by
 * move and resize events and by a 100 ms timer, and it is shown and hidden together with the
 * dialog.
 */
#include "gui/param_dialog_box.h"

#include "gui/name_picker.h"
#include "gui/text_codec.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace morva {

ParamDialogBox::ParamDialogBox(QWidget* parent)
    // No close box: the dialog ends only through its buttons (and Enter / Escape in the edit box).
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setWindowTitle(QStringLiteral("Parameter Input"));
    m_label = new QLabel(QStringLiteral("Parameter description:"), this);
    m_value = new QLineEdit(this);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_label);
    column->addWidget(m_value);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Button i ends the dialog with results[i]; the captions given to SetDialogButtons follow the
    // same order.
    const ParamResult results[] = {ParamResult::Yes, ParamResult::Ok, ParamResult::Cancel, ParamResult::No};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(this);
        b->setAutoDefault(false); // Enter belongs to the edit box, not to a default button
        connect(b, &QPushButton::clicked, this, [this, r = results[i]] { finish(r); });
        row->addWidget(b);
        m_buttons[size_t(i)] = b;
    }
    column->addLayout(row);
    setMinimumWidth(300);
    // Until a request says otherwise, only Ok and Cancel are shown, together with the edit box.
    SetDialogButtons(ParamDialog::Hidden, "Ok", "Cancel", ParamDialog::Hidden, true);

    connect(m_value, &QLineEdit::returnPressed, this, [this] { finish(ParamResult::Ok); });
    m_value->installEventFilter(this);

    m_picker = new NamePicker(this);
    m_picker->hide();
    connect(m_picker, &NamePicker::picked, this, [this](const QString& name) {
        m_value->setText(name);
        // The keyboard goes back to the edit box, so the next Enter presses Ok.
        if (!m_value->isHidden()) {
            activateWindow();
            m_value->setFocus();
        }
    });
    connect(m_picker, &NamePicker::cancelled, this, [this] { finish(ParamResult::Cancel); });
    m_follow.setInterval(100);
    connect(&m_follow, &QTimer::timeout, this, &ParamDialogBox::placePicker);
}

void ParamDialogBox::SetDialogButtons(const QByteArray& first, const QByteArray& second, const QByteArray& third,
                                      const QByteArray& fourth, bool editShown)
{
    const QByteArray captions[] = {first, second, third, fourth};
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = m_buttons[size_t(i)];
        // A caption equal to ParamDialog::Hidden hides its button; the text is still set on it.
        b->setVisible(captions[i] != ParamDialog::Hidden);
        b->setText(fromServer(captions[i]));
    }
    m_value->setVisible(editShown);
}

ParamAnswer ParamDialogBox::ask(const ParamDialog& request)
{
    setWindowTitle(fromServer(request.caption));
    m_label->setText(fromServer(request.label));
    m_value->setText(fromServer(request.value));
    SetDialogButtons(request.buttons[0], request.buttons[1], request.buttons[2], request.buttons[3], request.editShown);
    m_pickerEnabled = request.pickerEnabled;
    m_picker->setNames(request.pickerCaption, request.pickerNames);
    // Reset so that a dialog closed without finish answers None rather than the previous run's
    // result.
    m_result = ParamResult::None;
    adjustSize();
    // The return value of exec is not used: Yes and No reject just as Cancel does, so only
    // m_result tells them apart.
    exec();
    return {m_result, toServer(m_value->text())};
}

void ParamDialogBox::finish(ParamResult result)
{
    m_result = result;
    done(result == ParamResult::Ok ? Accepted : Rejected);
}

bool ParamDialogBox::eventFilter(QObject* watched, QEvent* e)
{
    // Escape in the edit box acts as the third button.
    if (watched == m_value && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        finish(ParamResult::Cancel);
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void ParamDialogBox::keyPressEvent(QKeyEvent* e)
{
    // Elsewhere Escape does nothing: the dialog has no close box.
    if (e->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(e);
}

void ParamDialogBox::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (m_pickerEnabled) {
        // Placed before it is shown, so it first appears at the dialog's edge.
        placePicker();
        m_picker->show();
        m_follow.start();
    }
    if (!m_value->isHidden()) {
        m_value->setFocus();
        activateWindow();
    }
}

void ParamDialogBox::hideEvent(QHideEvent* e)
{
    // Stopping the timer and hiding the picker here makes it leave the screen with the dialog,
    // whichever button ended it.
    m_follow.stop();
    m_picker->hide();
    QDialog::hideEvent(e);
}

void ParamDialogBox::moveEvent(QMoveEvent* e)
{
    QDialog::moveEvent(e);
    placePicker();
}

void ParamDialogBox::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    placePicker();
}

void ParamDialogBox::placePicker()
{
    // frameGeometry includes the window frame, so the picker sits just past the dialog's outer
    // right edge, level with its top.
    const QRect frame = frameGeometry();
    m_picker->move(frame.left() + frame.width(), frame.top());
}

} // namespace morva
