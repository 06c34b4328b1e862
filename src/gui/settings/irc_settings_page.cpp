/*
 * Lays out the IRC bot's connection, identity and AUTH login fields, and copies them to and from
 * the Irc part of SettingsValues. Strings pass through fromServer and toServer, the port passes
 * through NumberText, and the TLS fingerprint passes through as Latin-1. setLocked disables every
 * control except the command prefix, which stays editable.
 */
#include "gui/settings/irc_settings_page.h"

#include "config/config_global.h"
#include "gui/settings/settings_support.h"
#include "gui/text_codec.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace morva {

namespace {
// Creates a named line edit, adds it to the form under the label and returns it. Masked boxes show
// mask characters instead of the typed text, as is done for the channel key and the AUTH password.
QLineEdit* field(QFormLayout* form, QWidget* parent, const char* name, const QString& label, bool masked = false)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    if (masked)
        box->setEchoMode(QLineEdit::Password);
    form->addRow(label, box);
    return box;
}
} // namespace

IrcSettingsPage::IrcSettingsPage(QWidget* parent)
    : SettingsPage(parent)
{
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_server = field(form, this, "IRCServer", tr("IRC Server:"));
    m_port = field(form, this, "IRCPort", tr("Port:"));
    m_tls = new QCheckBox(tr("Use TLS (verify the server's certificate)"), this);
    m_tls->setObjectName(QStringLiteral("IRCTLS"));
    // The checkbox takes a form row with an empty label, so it lines up with the boxes above and
    // below it.
    form->addRow(QString(), m_tls);
    m_fingerprint = field(form, this, "IRCTLSFingerprint", tr("Accept certificate (SHA-256):"));
    m_fingerprint->setPlaceholderText(tr("fingerprint of a self-signed certificate, AB:CD:..."));
    m_nick = field(form, this, "IRCNick", tr("Nickname:"));
    m_altNick = field(form, this, "IRCAltNick", tr("Alternative:"));
    m_channel = field(form, this, "IRCChannel", tr("Channel:"));
    m_key = field(form, this, "IRCKey", tr("Channel Key:"), true);
    m_prefix = field(form, this, "prefix", tr("Command prefix:"));
    column->addLayout(form);

    // The AUTH fields sit in a second form below this checkbox; nothing here ties their enabled
    // state to it.
    m_auth = new QCheckBox(tr("enable AUTH/Login"), this);
    m_auth->setObjectName(QStringLiteral("QNetAuth"));
    column->addWidget(m_auth);
    auto* auth = new QFormLayout;
    m_bot = field(auth, this, "QNetBot", tr("AUTH Bot:"));
    m_cmd = field(auth, this, "QNetCmd", tr("AUTH Command:"));
    m_user = field(auth, this, "QNetUser", tr("AUTH Username:"));
    m_pass = field(auth, this, "QNetPass", tr("AUTH Password:"), true);
    column->addLayout(auth);
    column->addStretch(1);
}

void IrcSettingsPage::load(const SettingsValues& values)
{
    const IrcSettings& irc = values.Irc;
    m_server->setText(fromServer(irc.IP));
    m_port->setText(irc.Port.text());
    m_tls->setChecked(irc.TLS);
    // Converted as Latin-1 on both sides, not through the server text codec that the other fields
    // use.
    m_fingerprint->setText(QString::fromLatin1(irc.TLSFingerprint));
    m_nick->setText(fromServer(irc.Nick));
    m_altNick->setText(fromServer(irc.AltNick));
    m_channel->setText(fromServer(irc.Channel));
    m_key->setText(fromServer(irc.Key));
    m_prefix->setText(fromServer(irc.Prefix));
    m_auth->setChecked(irc.QNetAuth);
    m_bot->setText(fromServer(irc.ABot));
    m_cmd->setText(fromServer(irc.ACmd));
    m_user->setText(fromServer(irc.QUser));
    m_pass->setText(fromServer(irc.QPass));
}

void IrcSettingsPage::save(SettingsValues& values) const
{
    IrcSettings& irc = values.Irc;
    irc.IP = toServer(m_server->text());
    irc.Port = NumberText(m_port->text());
    irc.TLS = m_tls->isChecked();
    irc.TLSFingerprint = m_fingerprint->text().toLatin1();
    irc.Nick = toServer(m_nick->text());
    irc.AltNick = toServer(m_altNick->text());
    irc.Channel = toServer(m_channel->text());
    irc.Key = toServer(m_key->text());
    irc.Prefix = toServer(m_prefix->text());
    irc.QNetAuth = m_auth->isChecked();
    // The write order differs from load, but each field maps to the same member in both
    // directions.
    irc.QUser = toServer(m_user->text());
    irc.QPass = toServer(m_pass->text());
    irc.ABot = toServer(m_bot->text());
    irc.ACmd = toServer(m_cmd->text());
}

void IrcSettingsPage::setLocked(bool locked)
{
    // m_prefix is left out of this list, so it stays editable while locked. A disabled box keeps
    // its text, and save still reads it.
    for (QWidget* w : std::initializer_list<QWidget*>{m_server, m_port, m_tls, m_fingerprint, m_nick, m_altNick,
                                                      m_channel, m_key, m_auth, m_bot, m_cmd, m_user, m_pass})
        w->setEnabled(!locked);
}

} // namespace morva
