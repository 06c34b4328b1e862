#include "gui/settings/general_page.h"

#include "gui/settings/settings_support.h"
#include "gui/text_codec.h"
#include "root/engine.h"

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

template <typename W> W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QLineEdit* numberBox(QWidget* parent, const char* name)
{
    auto* box = named(new QLineEdit(parent), name);
    box->setFixedWidth(48);
    return box;
}

QHBoxLayout* row(std::initializer_list<QWidget*> widgets)
{
    auto* r = new QHBoxLayout;
    for (QWidget* w : widgets)
        r->addWidget(w);
    r->addStretch(1);
    return r;
}

// Changing a running timer's interval starts its period again, so an unchanged value is left alone.
void setIntervalIfChanged(Timer& timer, int ms)
{
    if (timer.interval() != ms)
        timer.setInterval(ms);
}

} // namespace

GeneralPage::GeneralPage(QWidget* parent)
    : QWidget(parent)
{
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
    m_updateFreq->addItems({tr("month"), tr("week"), tr("day")});
    m_manualUpdate = named(new QPushButton(tr("check updates now"), group), "ManualUpdate");

    auto* column = new QVBoxLayout(group);
    column->addLayout(row({m_auto, m_refresh, new QLabel(tr("seconds."), group)}));
    column->addWidget(m_minToTray);
    column->addWidget(m_playersOnTab);
    column->addWidget(m_sortRefresh);
    column->addLayout(row({m_autoUpdate, m_updateFreq, m_manualUpdate}));
    connect(m_manualUpdate, &QPushButton::clicked, this, &GeneralPage::updateCheckRequested);
    return group;
}

QWidget* GeneralPage::buildServer()
{
    auto* group = new QGroupBox(tr("Server-Specific Settings"), this);
    m_savePass = named(new QCheckBox(tr("save server password"), group), "savepass");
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

    auto* column = new QVBoxLayout(group);
    column->addWidget(m_savePass);
    column->addWidget(m_savelog);
    column->addWidget(m_hideRegistered);
    column->addWidget(m_hideKills);
    column->addWidget(m_autoSwap);
    column->addLayout(row({m_autoBalance, m_balanceDiff}));
    column->addLayout(row({m_autoSay, m_autoMsgTime, new QLabel(tr("seconds:"), group)}));
    column->addWidget(m_autoMsgList, 1);
    return group;
}

void GeneralPage::fill(Engine& engine, int server)
{
    const TConfigGlobal& c = engine.config();
    m_auto->setChecked(c.Refresh);
    m_refresh->setText(QString::number(engine.refreshTimer().interval() / 1000));
    m_minToTray->setChecked(c.MinToTray);
    m_playersOnTab->setChecked(c.PlayersOnTab);
    m_sortRefresh->setChecked(c.AutoSort);
    m_autoUpdate->setChecked(c.AutoUpdate);
    m_updateFreq->setCurrentIndex(qBound(0, int(c.UpdateFrequency), 2));

    const Server& s = engine.servers().at(server);
    m_savePass->setChecked(s.SavePass);
    m_savelog->setText(tr("save message log to") + QStringLiteral(" \"logs\\") + fromServer(s.Name) +
                       QStringLiteral(".txt\""));
    m_savelog->setChecked(s.Logging);
    m_hideRegistered->setChecked(s.HideLobby);
    m_hideKills->setChecked(s.HideKills);
    m_autoSwap->setChecked(s.AutoSwap);
    m_autoBalance->setChecked(s.AutoBalance);
    m_balanceDiff->setText(QString::number(s.BalanceDiff));
    m_autoSay->setChecked(s.AutoMsgTimer->isEnabled());
    m_autoMsgTime->setText(QString::number(s.AutoMsgTimer->interval() / 1000));
    QStringList lines;
    for (const QByteArray& m : s.AutoMsgList)
        lines.append(fromServer(m));
    m_autoMsgList->setPlainText(lines.join(QLatin1Char('\n')));
}

bool GeneralPage::takeBackGlobal(Engine& engine)
{
    TConfigGlobal& c = engine.config();
    c.Refresh = m_auto->isChecked();
    c.MinToTray = m_minToTray->isChecked();
    c.AutoSort = m_sortRefresh->isChecked();
    c.AutoUpdate = m_autoUpdate->isChecked();
    c.UpdateFrequency = quint8(qMax(0, m_updateFreq->currentIndex()));
    c.PlayersOnTab = m_playersOnTab->isChecked();
    const auto ms = settings::takeSeconds(engine.prompter(), m_refresh->text());
    if (!ms)
        return false;
    c.RefreshTimeMs = *ms;
    if (engine.refreshTimer().interval() != *ms)
        engine.applyRefreshInterval();
    return true;
}

bool GeneralPage::takeBackServer(Engine& engine, int server)
{
    if (!engine.servers().valid(server))
        return false;
    Server& s = engine.servers().at(server);
    s.SavePass = m_savePass->isChecked();
    s.Logging = m_savelog->isChecked();
    if (!s.Logging)
        s.Log.close();
    s.AutoSwap = m_autoSwap->isChecked();
    s.AutoBalance = m_autoBalance->isChecked();
    const auto diff = settings::takeInteger(engine.prompter(), m_balanceDiff->text());
    if (!diff)
        return false;
    // Held in 8 bits (300 gives 44); fewer than 2 could never be balanced.
    s.BalanceDiff = quint8(*diff & 0xFF);
    if (s.BalanceDiff < 2)
        s.BalanceDiff = 2;

    s.AutoMsgList.clear();
    const QString text = m_autoMsgList->toPlainText();
    if (!text.isEmpty()) {
        QStringList lines = text.split(QLatin1Char('\n'));
        if (text.endsWith(QLatin1Char('\n')))
            lines.removeLast();
        // An empty line would end the list when the file is read back.
        for (const QString& line : lines)
            if (!line.trimmed().isEmpty())
                s.AutoMsgList.append(toServer(line));
    }

    s.AutoMsgTimer->setEnabled(m_autoSay->isChecked());
    const auto ms = settings::takeSeconds(engine.prompter(), m_autoMsgTime->text());
    if (!ms)
        return false;
    setIntervalIfChanged(*s.AutoMsgTimer, *ms);
    s.HideLobby = m_hideRegistered->isChecked();
    s.HideKills = m_hideKills->isChecked();
    return true;
}

} // namespace morva
