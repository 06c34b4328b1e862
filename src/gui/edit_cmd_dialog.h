#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace morva {

// Editing one command box entry: its name and its command lines, one per line of the editor (no word
// wrap). Captioned "Edit Command" or "Add Command" by its use.
class EditCmdDialog final : public QDialog {
    Q_OBJECT
public:
    explicit EditCmdDialog(QWidget* parent = nullptr);

    void setEntry(const QString& caption, const QByteArray& name, const QList<QByteArray>& commands);
    QByteArray name() const;
    // The editor's lines, all of them in order, empty ones included; a final line break ends the last
    // line rather than starting an empty one.
    QList<QByteArray> commands() const;

    QLineEdit* cmdName() const { return m_name; }
    QPlainTextEdit* cmdEditor() const { return m_editor; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLineEdit* m_name;
    QPlainTextEdit* m_editor;
    QPushButton* m_save;
    QPushButton* m_cancel;
};

} // namespace morva
