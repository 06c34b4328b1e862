#include "gui/settings/history_page.h"

#include "gui/text_codec.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace morva {

HistoryPage::HistoryPage(QWidget* parent)
    : SettingsPage(parent)
{
    auto* all = new QGroupBox(tr("Every tab"), this);
    m_days = new QLineEdit(all);
    m_days->setObjectName(QStringLiteral("HistoryDays"));
    m_days->setFixedWidth(64);
    m_maxMB = new QLineEdit(all);
    m_maxMB->setObjectName(QStringLiteral("HistoryMaxMB"));
    m_maxMB->setFixedWidth(64);
    auto* form = new QFormLayout(all);
    form->addRow(tr("Keep lines for (days, 0 = always):"), m_days);
    form->addRow(tr("Largest history file (MB, 0 = no limit):"), m_maxMB);

    auto* tab = new QGroupBox(tr("This tab"), this);
    m_record = new QCheckBox(tr("record this tab in the history"), tab);
    m_record->setObjectName(QStringLiteral("History"));
    auto* tabColumn = new QVBoxLayout(tab);
    tabColumn->addWidget(m_record);

    auto* note = new QLabel(tr("The history keeps what the servers said, who played and which admin did what, "
                               "for the history window and the search. Session logs are kept as before."),
                            this);
    note->setWordWrap(true);

    auto* column = new QVBoxLayout(this);
    column->addWidget(all);
    column->addWidget(tab);
    column->addWidget(note);
    column->addStretch(1);
}

void HistoryPage::load(const SettingsValues& values)
{
    m_days->setText(values.Global.HistoryDays.text());
    m_maxMB->setText(values.Global.HistoryMaxMB.text());
    m_record->setChecked(values.Server.History);
    m_record->setText(tr("record this tab (%1) in the history").arg(fromServer(values.TabName)));
}

void HistoryPage::save(SettingsValues& values) const
{
    values.Global.HistoryDays = NumberText(m_days->text());
    values.Global.HistoryMaxMB = NumberText(m_maxMB->text());
    values.Server.History = m_record->isChecked();
}

} // namespace morva
