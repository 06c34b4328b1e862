/*
 * Lets the user edit one command entry: a name field and a plain text editor with one command per
 * line. setEntry loads the entry by turning bytes into text. name and commands read it back as
 * bytes with toServer. commands splits the text at line breaks and drops one empty piece at the
 * end, and setEntry adds an extra break when the last command is empty, so a list survives a round
 * trip.
 */
#include "gui/edit_cmd_dialog.h"

#include "gui/text_codec.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace morva {

EditCmdDialog::EditCmdDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Edit Command"));
    m_name = new QLineEdit(this);
    m_editor = new QPlainTextEdit(this);
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_save = new QPushButton(tr("Save"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Enter belongs to the editor's lines.
    m_save->setAutoDefault(false);
    m_cancel->setAutoDefault(false);

    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(tr("Command name:"), this));
    column->addWidget(m_name);
    column->addWidget(m_editor, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_save);
    row->addWidget(m_cancel);
    column->addLayout(row);
    // This is only the starting size; the editor has stretch 1 and takes the extra height.
    resize(420, 300);

    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void EditCmdDialog::setEntry(const QString& caption, const QByteArray& name, const QList<QByteArray>& commands)
{
    setWindowTitle(caption);
    m_name->setText(fromServer(name));
    QStringList lines;
    for (const QByteArray& c : commands)
        lines << fromServer(c);
    // For example, {"a", "b"} becomes "a\nb".
    QString text = lines.join(QLatin1Char('\n'));
    // A last empty line needs its own line break, or reading the editor back would lose it.
    if (!commands.isEmpty() && commands.last().isEmpty())
        text += QLatin1Char('\n');
    m_editor->setPlainText(text);
}

QByteArray EditCmdDialog::name() const
{
    return toServer(m_name->text());
}

QList<QByteArray> EditCmdDialog::commands() const
{
    QStringList lines = m_editor->toPlainText().split(QLatin1Char('\n'));
    // For example, {"a", ""} is shown as "a\n\n", splits into {"a", "", ""}, and loses its final
    // piece to become {"a", ""} again. An empty list shows "", splits into {""} and comes back
    // empty.
    if (lines.last().isEmpty())
        lines.removeLast();
    QList<QByteArray> out;
    for (const QString& l : lines)
        out.append(toServer(l));
    return out;
}

void EditCmdDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Focus moves to the editor after each show, so typing starts in the command lines rather than
    // the name field.
    m_editor->setFocus();
}

} // namespace morva
