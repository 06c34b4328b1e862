/*
 * Builds a ban form for one player and, on OK, checks the typed duration and groups before passing
 * the ban to the ban list. Each target item carries a prefixed key ("name:", "ip:" or "hwid:") as
 * its data, and that key is what the list receives; the shown text is only a label. A refusal from
 * the duration parser or from the ban list shows in a red label and keeps the dialog open. Only a
 * success stores the list's message in m_made and closes.
 */
#include "gui/ban_everywhere_dialog.h"

#include "admin/ban_list.h"
#include "admin/duration_text.h"
#include "core/send_origin.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace morva {

BanEverywhereDialog::BanEverywhereDialog(BanList& bans, const Player& player, QWidget* parent)
    : QDialog(parent)
    , m_bans(bans)
{
    setWindowTitle(tr("Ban everywhere"));
    m_target = new QComboBox(this);
    m_target->setObjectName(QStringLiteral("BanTarget"));
    // The name is always offered and comes first, so it is the default target; IP and HWID are
    // added only when not empty.
    m_target->addItem(tr("Name: %1").arg(player.name), QStringLiteral("name:") + player.name);
    if (!player.ip.isEmpty())
        m_target->addItem(tr("IP: %1").arg(player.ip), QStringLiteral("ip:") + player.ip);
    if (!player.hwid.isEmpty())
        m_target->addItem(tr("HWID: %1").arg(player.hwid), QStringLiteral("hwid:") + player.hwid);
    m_duration = new QLineEdit(this);
    m_duration->setObjectName(QStringLiteral("BanDuration"));
    m_duration->setPlaceholderText(tr("until lifted (or 30m, 2h, 7d)"));
    m_reason = new QLineEdit(this);
    m_reason->setObjectName(QStringLiteral("BanReason"));
    m_groups = new QLineEdit(this);
    m_groups->setObjectName(QStringLiteral("BanGroups"));
    m_groups->setPlaceholderText(tr("every server (or eu, ctf)"));
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("BanRefusal"));
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet(QStringLiteral("color: #c00000"));
    // Hidden until accept() has a refusal to show.
    m_refusal->hide();

    auto* form = new QFormLayout;
    form->addRow(tr("Ban:"), m_target);
    form->addRow(tr("For:"), m_duration);
    form->addRow(tr("Reason:"), m_reason);
    form->addRow(tr("On the groups:"), m_groups);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &BanEverywhereDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &BanEverywhereDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_refusal);
    layout->addWidget(buttons);
}

void BanEverywhereDialog::accept()
{
    const QString typed = m_duration->text().trimmed();
    // An empty duration means 0 seconds, which the placeholder presents as "until lifted".
    std::optional<qint64> seconds = qint64(0);
    if (!typed.isEmpty())
        seconds = parseDuration(typed);
    // A duration that does not parse leaves no value, and the refusal text is built from what was
    // typed.
    if (!seconds) {
        m_refusal->setText(durationRefusal(typed));
        m_refusal->show();
        return;
    }
    QStringList scope;
    // Blank pieces are dropped, so " eu, ,ctf" gives eu and ctf; an empty scope stands for every
    // server, as the placeholder says.
    for (const QString& g : m_groups->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!g.trimmed().isEmpty())
            scope.append(g.trimmed());
    const SendOrigin origin("player menu");
    const ModOutcome outcome = m_bans.ban(m_target->currentData().toString(), *seconds, m_reason->text(), scope);
    if (!outcome.ok) {
        m_refusal->setText(outcome.message);
        m_refusal->show();
        return;
    }
    m_made = outcome.message;
    // The dialog closes only after the ban list accepted the ban.
    QDialog::accept();
}

} // namespace morva
