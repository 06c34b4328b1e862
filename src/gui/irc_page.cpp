/*
 * Builds the IRC page from a button row, a read-only console, a sorted user list and an editable
 * command box, and exposes them to the IRC client through setter hooks and three signals. The
 * console keeps one text block per received line, so dropLines can trim the same count the client
 * dropped. The event filter catches Return or Enter in the command line and emits it as
 * commandEntered; the line joins the box's history only when the client calls rememberSent.
 */
#include "gui/irc_page.h"

#include "gui/text_codec.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace morva {

IrcPage::IrcPage(QWidget* parent)
    : QWidget(parent)
{
    m_connect = new QPushButton(tr("Connect"), this);
    m_settings = new QPushButton(tr("Settings"), this);
    m_console = new QPlainTextEdit(this);
    m_console->setReadOnly(true);
    m_console->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Black with lime text, as the server consoles.
    QPalette p = m_console->palette();
    // All three color groups are set, so the colours hold when the page loses focus or is
    // disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, Qt::black);
        p.setColor(group, QPalette::Text, QColor(0, 255, 0));
    }
    m_console->setPalette(p);
    m_users = new QListWidget(this);
    // With sorting on, the order setUsers adds names in does not matter.
    m_users->setSortingEnabled(true);
    m_users->setFixedWidth(113);
    m_cmd = new QComboBox(this);
    m_cmd->setEditable(true);
    // NoInsert keeps the box from adding entered text itself; history grows only through
    // rememberSent.
    m_cmd->setInsertPolicy(QComboBox::NoInsert);
    m_cmd->setMinimumContentsLength(30);
    m_cmd->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The filter catches Enter before the combo box acts on it.
    m_cmd->installEventFilter(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(3, 3, 3, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_connect);
    buttons->addWidget(m_settings);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 0, 1, 2);
    grid->addWidget(new QLabel(tr("IRC Console:"), this), 1, 0, 1, 2);
    grid->addWidget(m_console, 2, 0);
    grid->addWidget(m_users, 2, 1);
    grid->addWidget(new QLabel(tr("Command line:"), this), 3, 0, 1, 2);
    auto* cmdRow = new QHBoxLayout;
    cmdRow->addWidget(m_cmd, 3);
    cmdRow->addStretch(1);
    grid->addLayout(cmdRow, 4, 0, 1, 2);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    grid->setHorizontalSpacing(1);

    connect(m_connect, &QPushButton::clicked, this, &IrcPage::connectToggled);
    connect(m_settings, &QPushButton::clicked, this, &IrcPage::settingsRequested);
}

void IrcPage::appendLine(const QByteArray& line)
{
    // One model line is one block, so the view drops exactly the lines the model drops.
    QString text = fromServer(line);
    // An embedded line break would split one line into several blocks, so breaks become spaces.
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_console->appendPlainText(text);
}

void IrcPage::dropLines(qsizetype count)
{
    QTextDocument* doc = m_console->document();
    QTextCursor c(doc);
    // Dropping as many lines as exist, or more, clears the console. Otherwise the selection runs
    // forward count blocks: count 2 on 5 blocks selects up to the start of block 2, leaving 3.
    if (count >= doc->blockCount()) {
        c.select(QTextCursor::Document);
    } else {
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, int(count));
    }
    c.removeSelectedText();
}

void IrcPage::setUsers(const QList<QByteArray>& nicks)
{
    m_users->clear();
    for (const QByteArray& n : nicks)
        m_users->addItem(fromServer(n));
}

void IrcPage::setConnected(bool up)
{
    m_connect->setText(up ? tr("Disconnect") : tr("Connect"));
}

void IrcPage::rememberSent(const QByteArray& line)
{
    m_cmd->addItem(fromServer(line)); // oldest first
    // The edit is emptied once the line has been kept.
    m_cmd->setEditText(QString());
}

bool IrcPage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_cmd && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Emitted whatever the connection state; returning true stops the combo box from
            // handling this Enter itself.
            Q_EMIT commandEntered(toServer(m_cmd->currentText()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace morva
