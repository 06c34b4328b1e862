/*
 * A settings page showing the title in double-size bold and a read-only block of text. The page
 * holds no settings, so load and save do nothing. A filter on the text's viewport catches mouse
 * presses and moves the focus to the chosen target.
 */
#include "gui/settings/about_page.h"
#include "version.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace morva {

AboutPage::AboutPage(QWidget* parent)
    : SettingsPage(parent)
{
    auto* heading = new QLabel(QStringLiteral("MORVA"), this);
    QFont big = heading->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    heading->setFont(big);
    heading->setAlignment(Qt::AlignCenter);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("AboutBox"));
    m_text->setReadOnly(true);
    // With no text interaction the text can be neither selected nor edited.
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text->setPlainText(QString::fromLatin1(version::Title) +
                         tr("\n"
                            "\n"
                            "A remote administration console for Soldat dedicated servers: server tabs, "
                            "player lists, event scripts, script timers, automatic team balance and an IRC bot.\n"
                            "\n"
                            "Written by the MORVA developers."));
    m_text->viewport()->installEventFilter(this);

    auto* column = new QVBoxLayout(this);
    column->addWidget(heading);
    column->addWidget(m_text, 1);
}

bool AboutPage::eventFilter(QObject* watched, QEvent* e)
{
    // A press is swallowed only once a target is set. Without a target, the press reaches the text
    // edit as usual.
    if (watched == m_text->viewport() && e->type() == QEvent::MouseButtonPress && m_target) {
        m_target->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace morva
