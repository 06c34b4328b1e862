/*
 * Implements the engine's Prompter interface with Qt's static modal boxes, each parented on
 * m_parent. Every server string is turned into text with fromServer, and typed answers go back as
 * bytes with toServer. The parameter dialog is made on first use and then reused. A QPointer holds
 * it, so if its parent window deletes it, the pointer turns null and the next request builds a new
 * one.
 */
#include "gui/dialog_prompter.h"

#include "gui/param_dialog_box.h"
#include "gui/text_codec.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace morva {

namespace {
// Boxes without a caption of their own carry the program's name, as the old message boxes did.
QString title(const QByteArray& caption)
{
    return caption.isEmpty() ? QStringLiteral("MORVA") : fromServer(caption);
}
} // namespace

DialogPrompter::DialogPrompter(QWidget* parent)
    : m_parent(parent)
{
}

DialogPrompter::~DialogPrompter()
{
    // If the parent window already destroyed the box, the QPointer is null and this delete does
    // nothing.
    delete m_paramBox;
}

void DialogPrompter::setParent(QWidget* parent)
{
    m_parent = parent;
    // Passing the box's own window flags keeps it a separate dialog window; setParent with a
    // parent alone would drop its window type.
    if (m_paramBox)
        m_paramBox->setParent(parent, m_paramBox->windowFlags());
}

void DialogPrompter::message(Kind kind, const QByteArray& text, const QByteArray& caption)
{
    switch (kind) {
    case Kind::Information:
        QMessageBox::information(m_parent, title(caption), fromServer(text));
        break;
    case Kind::Error:
        QMessageBox::critical(m_parent, title(caption), fromServer(text));
        break;
    case Kind::Warning:
        QMessageBox::warning(m_parent, title(caption), fromServer(text));
        break;
    }
}

bool DialogPrompter::yesNo(const QByteArray& text, const QByteArray& caption)
{
    // No is the default button, so Enter answers no; Escape or closing the box also gives false.
    return QMessageBox::question(m_parent, title(caption), fromServer(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QByteArray> DialogPrompter::input(const QByteArray& caption, const QByteArray& prompt,
                                                const QByteArray& defaultText)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(m_parent, title(caption), fromServer(prompt), QLineEdit::Normal,
                                                 fromServer(defaultText), &ok);
    // Cancel or closing gives nullopt, unlike an accepted empty answer, which gives empty bytes.
    if (!ok)
        return std::nullopt;
    return toServer(answer);
}

bool DialogPrompter::confirm(const QByteArray& question)
{
    // Unlike yesNo, the default here is Ok; the empty caption makes title fall back to the program
    // name.
    return QMessageBox::question(m_parent, title({}), fromServer(question), QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

ParamDialogBox* DialogPrompter::paramDialogBox() const
{
    return m_paramBox;
}

ParamAnswer DialogPrompter::parameterDialog(const ParamDialog& dialog)
{
    // The box is parented on m_parent at its first use; a later setParent moves it.
    if (!m_paramBox)
        m_paramBox = new ParamDialogBox(m_parent);
    return m_paramBox->ask(dialog);
}

} // namespace morva
