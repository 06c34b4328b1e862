/*
 * Shows a script checker's findings as rows of line, severity and message, and turns a click on a
 * row or its activation into lineActivated with that row's line number. Each showFindings call
 * replaces all rows.
 */
#include "gui/settings/script_findings_panel.h"

#include "gui/text_codec.h"

#include <QHeaderView>

namespace morva {

ScriptFindingsPanel::ScriptFindingsPanel(QWidget* parent)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("ScriptFindings"));
    setColumnCount(3);
    setHeaderLabels({tr("Line"), tr("Severity"), tr("Message")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    header()->setStretchLastSection(true);
    setColumnWidth(0, 50);
    setColumnWidth(1, 70);
    // The line comes from the UserRole data set in showFindings, not from the shown text.
    connect(this, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { Q_EMIT lineActivated(item->data(0, Qt::UserRole).toInt()); });
    connect(this, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { Q_EMIT lineActivated(item->data(0, Qt::UserRole).toInt()); });
}

void ScriptFindingsPanel::showFindings(const QList<ScriptFinding>& findings)
{
    clear();
    for (const ScriptFinding& f : findings) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, QString::number(f.line));
        // Kept as an int for the click and activation handlers.
        item->setData(0, Qt::UserRole, f.line);
        item->setText(1, QString::fromLatin1(ScriptChecker::severityName(f.severity)));
        item->setText(2, fromServer(f.message));
        // Only errors get red severity text.
        if (f.severity == ScriptFinding::Severity::Error)
            item->setForeground(1, QColor(0xcc, 0x00, 0x00));
    }
}

} // namespace morva
