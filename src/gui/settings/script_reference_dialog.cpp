/*
 * Shows the bundled scripting reference as Markdown in a text browser with a search field. Each
 * change of the search text moves the browser cursor to the start and calls findNext, while Enter
 * calls findNext from the current position. findNext first marks every match through markAll,
 * which also sets the count label, then selects the next match, wrapping to the first.
 */
#include "gui/settings/script_reference_dialog.h"

#include "automation/scripting_reference.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace morva {

ScriptReferenceDialog::ScriptReferenceDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("MORVA scripting reference"));
    resize(760, 640);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("ReferenceSearch"));
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_status = new QLabel(this);
    // Wide enough for a four-digit count, so the row does not shift as the count changes.
    m_status->setMinimumWidth(m_status->fontMetrics().horizontalAdvance(QStringLiteral("9999 found")));
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("ReferenceText"));
    m_browser->setOpenExternalLinks(false);
    m_browser->setMarkdown(QString::fromUtf8(ScriptingReference::markdown()));

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Search:"), this));
    row->addWidget(m_search, 1);
    row->addWidget(m_status);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_browser, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this] {
        // A new search starts from the top.
        m_browser->moveCursor(QTextCursor::Start);
        findNext();
    });
    connect(m_search, &QLineEdit::returnPressed, this, &ScriptReferenceDialog::findNext);
}

void ScriptReferenceDialog::markAll()
{
    QList<QTextEdit::ExtraSelection> marks;
    const QString text = m_search->text();
    QTextDocument* doc = m_browser->document();
    // Each search resumes after the previous match; an empty search text runs no iteration, which
    // clears the marks and the count.
    for (QTextCursor c = doc->find(text); !text.isEmpty() && !c.isNull(); c = doc->find(text, c)) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = c;
        mark.format.setBackground(QColor(0xff, 0xee, 0x88));
        marks.append(mark);
    }
    m_browser->setExtraSelections(marks);
    m_status->setText(text.isEmpty() ? QString() : tr("%1 found").arg(marks.size()));
}

void ScriptReferenceDialog::findNext()
{
    markAll();
    const QString text = m_search->text();
    if (text.isEmpty())
        return;
    // find searches forward from the cursor and selects the match it reaches.
    if (!m_browser->find(text)) {
        // Wrap around to the first match.
        m_browser->moveCursor(QTextCursor::Start);
        m_browser->find(text);
    }
}

} // namespace morva
