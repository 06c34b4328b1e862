/*
 * Builds a settings page with two boxes, one for the global settings and one for the server the
 * dialog was opened for, and copies values between its controls and a SettingsValues. The
 * constructor lays out both groups once. load fills every control from the values, and save writes
 * them back; a save before any load writes the controls' initial state (unchecked boxes, empty
 * numbers, the first frequency). Number fields pass through NumberText as typed text, and server
 * strings pass through fromServer and toServer. The "check updates now" button does no work here:
 * it only re-emits updateCheckRequested for whoever owns the page.
 */
#include "gui/settings/general_page.h"

#include "gui/settings/settings_support.h"
#include "gui/text_codec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace morva {

namespace {

// Sets the Qt object name and hands back the same pointer, so a control can be created, named and
// stored in one expression; findChild can then locate it by that name.
template <typename W> W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Number fields are narrow line edits, 48 pixels wide, with no validator, so whatever is typed
// reaches NumberText in save as plain text.
QLineEdit* numberBox(QWidget* parent, const char* name)
{
    auto* box = named(new QLineEdit(parent), name);
    box->setFixedWidth(48);
    return box;
}

// Lays the widgets out left to right and ends with a stretch, so the row keeps its natural width
// and spare space goes to the right instead of widening the controls.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets)
{
    auto* r = new QHBoxLayout;
    for (QWidget* w : widgets)
        r->addWidget(w);
    r->addStretch(1);
    return r;
}

} // namespace

GeneralPage::GeneralPage(QWidget* parent)
    : SettingsPage(parent)
{
    // The global group sits above and the server group below; stretch factor 1 gives the server
    // group all extra height, which its message list then takes.
    auto* column = new QVBoxLayout(this);
    column->addWidget(buildGlobal());
    column->addWidget(buildServer(), 1);
}

QWidget* GeneralPage::buildGlobal()
{
    auto* group = new QGroupBox(tr("Global Settings"), this);
    m_auto = named(new QCheckBox(tr("automatically refresh every"), group), "Auto");
    m_refresh = numberBox(group, "refresh");
    m_minToTray = named(new QCheckBox(tr("minimize to system tray"), group), "mintotray");
    m_playersOnTab = named(new QCheckBox(tr("show player numbers on tabs while connected"), group), "PlayersOnTab");
    m_sortRefresh = named(new QCheckBox(tr("automatically sort on refresh"), group), "sortrefresh");
    m_autoUpdate = named(new QCheckBox(tr("automatically check for updates every"), group), "autoupdate");
    m_updateFreq = named(new QComboBox(group), "updatefreq");
    // Item order matters: load and save use the combo index as UpdateFrequency, so 0 is month, 1
    // is week and 2 is day.
    m_updateFreq->addItems({tr("month"), tr("week"), tr("day")});
    m_manualUpdate = named(new QPushButton(tr("check updates now"), group), "ManualUpdate");
    m_downAlarm = numberBox(group, "DownAlarmSeconds");
    m_downAlarm->setToolTip(tr("A server that has been disconnected, or has sent no refresh, for this long raises "
                               "one alarm (a desktop alert and an IRC line) and one all-clear when it is back."));

    auto* column = new QVBoxLayout(group);
    column->addLayout(row({m_auto, m_refresh, new QLabel(tr("seconds."), group)}));
    column->addWidget(m_minToTray);
    column->addWidget(m_playersOnTab);
    column->addWidget(m_sortRefresh);
    column->addLayout(row({m_autoUpdate, m_updateFreq, m_manualUpdate}));
    column->addLayout(row({new QLabel(tr("alarm when a server has been down for"), group), m_downAlarm,
                           new QLabel(tr("seconds (0 = never)."), group)}));
    // The click is only forwarded as a signal; no update check runs on this page.
    connect(m_manualUpdate, &QPushButton::clicked, this, &GeneralPage::updateCheckRequested);
    return group;
}

QWidget* GeneralPage::buildServer()
{
    auto* group = new QGroupBox(tr("Server-Specific Settings"), this);
    m_savePass = named(new QCheckBox(tr("save server password"), group), "savepass");
    // The log checkbox gets no text here; load sets its label once the tab name is known.
    m_savelog = named(new QCheckBox(group), "savelog");
    m_hideRegistered = named(new QCheckBox(tr("hide \"Registering Server\" messages"), group), "hideRegistered");
    m_hideKills = named(new QCheckBox(tr("hide kill messages"), group), "hideKills");
    m_autoSwap = named(new QCheckBox(tr("automatically swap teams after every map change"), group), "autoswap");
    m_autoBalance =
        named(new QCheckBox(tr("automatically balance teams if difference is more than"), group), "autobalance");
    m_balanceDiff = numberBox(group, "balancediff");
    m_autoSay = named(new QCheckBox(tr("automatically send server message(s) every"), group), "autosay");
    m_autoMsgTime = numberBox(group, "AutoMsgTime");
    m_autoMsgList = named(new QPlainTextEdit(group), "AutoMsgList");
    m_autoMsgList->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_groups = named(new QLineEdit(group), "groups");
    m_groups->setPlaceholderText(tr("eu, ctf"));
    m_groups->setToolTip(tr("The groups this server is in, separated by commas: \"@eu /command\" on the command "
                            "line goes to every connected server of group eu."));
    auto* groupsLabel = new QLabel(tr("groups:"), group);
    groupsLabel->setBuddy(m_groups);

    auto* column = new QVBoxLayout(group);
    auto* groupsRow = new QHBoxLayout;
    groupsRow->addWidget(groupsLabel);
    groupsRow->addWidget(m_groups, 1);
    column->addLayout(groupsRow);
    column->addWidget(m_savePass);
    column->addWidget(m_savelog);
    column->addWidget(m_hideRegistered);
    column->addWidget(m_hideKills);
    column->addWidget(m_autoSwap);
    column->addLayout(row({m_autoBalance, m_balanceDiff}));
    column->addLayout(row({m_autoSay, m_autoMsgTime, new QLabel(tr("seconds:"), group)}));
    // The message list alone takes the group's extra height, with stretch 1.
    column->addWidget(m_autoMsgList, 1);
    return group;
}

void GeneralPage::load(const SettingsValues& values)
{
    const GlobalSettings& g = values.Global;
    m_auto->setChecked(g.Refresh);
    m_refresh->setText(g.RefreshSeconds.text());
    m_minToTray->setChecked(g.MinToTray);
    m_playersOnTab->setChecked(g.PlayersOnTab);
    m_sortRefresh->setChecked(g.AutoSort);
    m_autoUpdate->setChecked(g.AutoUpdate);
    // qBound keeps a stored frequency outside 0..2 from selecting nothing: 7 shows as "day" and -1
    // as "month".
    m_updateFreq->setCurrentIndex(qBound(0, g.UpdateFrequency, 2));
    m_downAlarm->setText(g.DownAlarmSeconds.text());

    // Groups is stored as UTF-8 and decoded with fromUtf8, unlike the server strings, which go
    // through fromServer.
    m_groups->setText(QString::fromUtf8(values.Connection.Groups));
    const ServerSettings& s = values.Server;
    m_savePass->setChecked(s.SavePass);
    // The label names this tab's log file: for a tab named Alpha it reads save message log to
    // "logs\Alpha.txt".
    m_savelog->setText(tr("save message log to") + QStringLiteral(" \"logs\\") + fromServer(values.TabName) +
                       QStringLiteral(".txt\""));
    m_savelog->setChecked(s.Logging);
    m_hideRegistered->setChecked(s.HideLobby);
    m_hideKills->setChecked(s.HideKills);
    m_autoSwap->setChecked(s.AutoSwap);
    m_autoBalance->setChecked(s.AutoBalance);
    m_balanceDiff->setText(s.BalanceDiff.text());
    m_autoSay->setChecked(s.AutoMsg);
    m_autoMsgTime->setText(s.AutoMsgSeconds.text());
    // Each stored auto message becomes one line of the box, and the lines are joined with
    // newlines.
    QStringList lines;
    for (const QByteArray& m : s.AutoMsgList)
        lines.append(fromServer(m));
    m_autoMsgList->setPlainText(lines.join(QLatin1Char('\n')));
}

void GeneralPage::save(SettingsValues& values) const
{
    GlobalSettings& g = values.Global;
    g.Refresh = m_auto->isChecked();
    g.RefreshSeconds = NumberText(m_refresh->text());
    g.MinToTray = m_minToTray->isChecked();
    g.AutoSort = m_sortRefresh->isChecked();
    g.AutoUpdate = m_autoUpdate->isChecked();
    // currentIndex is -1 only when the combo has no items; qMax stores 0 in that case.
    g.UpdateFrequency = qMax(0, m_updateFreq->currentIndex());
    g.PlayersOnTab = m_playersOnTab->isChecked();
    g.DownAlarmSeconds = NumberText(m_downAlarm->text());

    // Encoded back as UTF-8, mirroring the fromUtf8 in load.
    values.Connection.Groups = m_groups->text().toUtf8();
    ServerSettings& s = values.Server;
    s.SavePass = m_savePass->isChecked();
    s.Logging = m_savelog->isChecked();
    s.AutoSwap = m_autoSwap->isChecked();
    s.AutoBalance = m_autoBalance->isChecked();
    s.BalanceDiff = NumberText(m_balanceDiff->text());
    // The list is rebuilt from scratch. An empty box gives an empty list, because splitting ""
    // would yield one empty line. Otherwise each line becomes one message, blank lines included:
    // "a\n\nb" gives three messages.
    s.AutoMsgList.clear();
    const QString text = m_autoMsgList->toPlainText();
    if (!text.isEmpty())
        for (const QString& line : text.split(QLatin1Char('\n')))
            s.AutoMsgList.append(toServer(line));
    s.AutoMsg = m_autoSay->isChecked();
    s.AutoMsgSeconds = NumberText(m_autoMsgTime->text());
    s.HideLobby = m_hideRegistered->isChecked();
    s.HideKills = m_hideKills->isChecked();
}

} // namespace morva
