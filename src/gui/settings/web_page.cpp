/*
 * Edits the web console part of the settings values through a form of line edits, a metrics group
 * with a token box, and one check box per role for two-factor login. load() copies WebSettings
 * into the widgets and resets the token box; save() writes the widgets back, merges the role list
 * with the stored one, and changes the token only when a new one was typed or "Remove token" was
 * pressed. Both file rows share browse(), which opens in the data directory and stores the chosen
 * name relative to it.
 */
#include "gui/settings/web_page.h"

#include "config/data_dir.h"
#include "config/web_role.h"
#include "gui/text_codec.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <optional>

namespace morva {

namespace {

// The order here is the order of the check boxes: m_totp[i] belongs to Roles[i] in the
// constructor, load() and save().
constexpr WebRole Roles[] = {WebRole::Owner, WebRole::Admin, WebRole::Moderator, WebRole::Viewer};

// Every box gets an object name, so it can be looked up with findChild.
QLineEdit* box(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

} // namespace

WebPage::WebPage(const DataDir& dir, settings::FileChooser& files, QWidget* parent)
    : SettingsPage(parent)
    , m_dir(dir)
    , m_files(files)
{
    m_enabled = new QCheckBox(tr("serve the console to web browsers"), this);
    m_enabled->setObjectName(QStringLiteral("WebEnabled"));

    auto* form = new QFormLayout;
    m_address = box(this, "WebAddress");
    m_port = box(this, "WebPort");
    m_port->setFixedWidth(64);
    form->addRow(tr("Address:"), m_address);
    form->addRow(tr("Port:"), m_port);
    // The lambda fills `edit` and `chooser` through references to the members, and the clicked
    // connection captures the edit pointer by value, so each Browse button opens for its own box.
    auto fileRow = [&](const char* name, const char* button, const QString& label, QLineEdit*& edit,
                       QPushButton*& chooser) {
        edit = box(this, name);
        chooser = new QPushButton(tr("Browse..."), this);
        chooser->setObjectName(QLatin1String(button));
        auto* row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(chooser);
        form->addRow(label, row);
        connect(chooser, &QPushButton::clicked, this, [this, edit] { browse(edit); });
    };
    fileRow("WebCertFile", "WebCertBrowse", tr("Certificate file:"), m_cert, m_certBrowse);
    fileRow("WebKeyFile", "WebKeyBrowse", tr("Key file:"), m_key, m_keyBrowse);
    m_moderatorCommands = box(this, "WebModeratorCommands");
    m_moderatorCommands->setPlaceholderText(tr("/map, /restart"));
    form->addRow(tr("Moderators may also send:"), m_moderatorCommands);
    m_maxBanModerator = box(this, "WebMaxBanModerator");
    m_maxBanModerator->setPlaceholderText(tr("no limit"));
    m_maxBanModerator->setFixedWidth(80);
    form->addRow(tr("Longest ban by a moderator:"), m_maxBanModerator);
    m_maxBanAdmin = box(this, "WebMaxBanAdmin");
    m_maxBanAdmin->setPlaceholderText(tr("no limit"));
    m_maxBanAdmin->setFixedWidth(80);
    form->addRow(tr("Longest ban by an admin:"), m_maxBanAdmin);

    auto* metrics = new QGroupBox(tr("Prometheus metrics (GET /metrics)"), this);
    m_metrics = new QCheckBox(tr("serve the metrics"), metrics);
    m_metrics->setObjectName(QStringLiteral("WebMetrics"));
    m_metricsToken = box(metrics, "WebMetricsToken");
    m_metricsToken->setEchoMode(QLineEdit::Password);
    m_newToken = new QPushButton(tr("New token"), metrics);
    m_newToken->setObjectName(QStringLiteral("WebMetricsNewToken"));
    m_removeToken = new QPushButton(tr("Remove token"), metrics);
    m_removeToken->setObjectName(QStringLiteral("WebMetricsRemoveToken"));
    auto* tokenRow = new QHBoxLayout;
    tokenRow->addWidget(new QLabel(tr("Bearer token:"), metrics));
    tokenRow->addWidget(m_metricsToken, 1);
    tokenRow->addWidget(m_newToken);
    tokenRow->addWidget(m_removeToken);
    auto* metricsColumn = new QVBoxLayout(metrics);
    metricsColumn->addWidget(m_metrics);
    metricsColumn->addLayout(tokenRow);
    connect(m_newToken, &QPushButton::clicked, this, [this] {
        // Shown once, here, to be copied into Prometheus' configuration.
        m_metricsToken->setEchoMode(QLineEdit::Normal);
        // Two 64-bit numbers from the system generator are written in base 36, up to 13 characters
        // each, and joined. The box switches to Normal echo so the token can be read, and a token
        // typed or made here cancels an earlier Remove.
        m_metricsToken->setText(QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
                                                    QByteArray::number(QRandomGenerator::system()->generate64(), 36)));
        m_tokenRemoved = false;
    });
    connect(m_removeToken, &QPushButton::clicked, this, [this] {
        // Only the flag makes save() write an empty token; an empty box alone leaves the stored
        // token as it is.
        m_metricsToken->clear();
        m_metricsToken->setPlaceholderText(tr("none: loopback only"));
        m_tokenRemoved = true;
    });

    auto* totp = new QGroupBox(tr("Require a one-time code (two-factor login) for"), this);
    auto* roles = new QHBoxLayout(totp);
    for (const WebRole role : Roles) {
        const QByteArray name = roleName(role);
        auto* check = new QCheckBox(QString::fromLatin1(name), totp);
        check->setObjectName(QStringLiteral("WebTotp_") + QString::fromLatin1(name));
        roles->addWidget(check);
        m_totp.append(check);
    }
    roles->addStretch(1);

    auto* note =
        new QLabel(tr("Without a certificate and key the console is served only on a loopback address (127.0.0.1): "
                      "make a pair for a first try with <tt>morva --make-cert</tt>. Accounts are made on the command "
                      "line: <tt>morva --add-user NAME --role ROLE</tt> (owner, admin, moderator or viewer). "
                      "A ban's longest duration is a number and s, m, h, d or w (<tt>12h</tt>, <tt>1d</tt>). "
                      "The metrics are served to this machine without a token, to others only with it."),
                   this);
    note->setObjectName(QStringLiteral("WebNote"));
    note->setWordWrap(true);
    note->setTextFormat(Qt::RichText);

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_enabled);
    column->addLayout(form);
    column->addWidget(metrics);
    column->addWidget(totp);
    column->addWidget(note);
    column->addStretch(1);
}

void WebPage::browse(QLineEdit* box)
{
    // An empty box starts at the data directory's root; otherwise it starts at the file the stored
    // name stands for.
    const QString start = box->text().isEmpty() ? m_dir.root() : settings::absolutePath(m_dir, toServer(box->text()));
    const QString chosen = m_files.open(this, start);
    if (!chosen.isEmpty())
        box->setText(fromServer(settings::relativeName(m_dir, chosen)));
}

void WebPage::load(const SettingsValues& values)
{
    const WebSettings& web = values.Web;
    m_enabled->setChecked(web.Enabled);
    m_address->setText(QString::fromLatin1(web.Address));
    m_port->setText(web.Port.text());
    m_cert->setText(fromServer(web.CertFile));
    m_key->setText(fromServer(web.KeyFile));
    m_moderatorCommands->setText(fromServer(web.ModeratorCommands));
    m_maxBanModerator->setText(QString::fromLatin1(web.MaxBanModerator));
    m_maxBanAdmin->setText(QString::fromLatin1(web.MaxBanAdmin));
    // A box is checked when its role's name is in the stored list.
    for (qsizetype i = 0; i < m_totp.size(); ++i)
        m_totp[i]->setChecked(web.RequireTotp.contains(roleName(Roles[i])));
    m_metrics->setChecked(web.Metrics);
    // The stored token is never shown. The placeholder only says whether one is held, and the echo
    // goes back to Password after a generated token was shown.
    m_metricsToken->clear();
    m_metricsToken->setEchoMode(QLineEdit::Password);
    m_metricsToken->setPlaceholderText(web.MetricsTokenHeld ? tr("set (type a new one to change it)")
                                                            : tr("none: loopback only"));
    m_tokenRemoved = false;
}

void WebPage::save(SettingsValues& values) const
{
    WebSettings& web = values.Web;
    web.Enabled = m_enabled->isChecked();
    web.Address = m_address->text().toLatin1();
    web.Port = NumberText(m_port->text());
    web.CertFile = toServer(m_cert->text());
    web.KeyFile = toServer(m_key->text());
    web.ModeratorCommands = toServer(m_moderatorCommands->text());
    web.MaxBanModerator = m_maxBanModerator->text().toUtf8();
    web.MaxBanAdmin = m_maxBanAdmin->text().toUtf8();
    // The list keeps its order and the names this page has no box for (a hand-edited one), so an
    // unchanged page leaves it as it was.
    QList<QByteArray> roles;
    // Gives the box state for a role that has a box, and nothing for a name without one.
    // value_or(true) keeps such names: with a stored list of the Viewer name and "x", the Viewer
    // box cleared and the Owner box checked, the result is "x" followed by the Owner name.
    auto checked = [this](const QByteArray& name) {
        for (qsizetype i = 0; i < m_totp.size(); ++i)
            if (roleName(Roles[i]) == name)
                return std::optional<bool>(m_totp[i]->isChecked());
        return std::optional<bool>();
    };
    for (const QByteArray& role : web.RequireTotp)
        if (checked(role).value_or(true))
            roles.append(role);
    for (qsizetype i = 0; i < m_totp.size(); ++i)
        if (m_totp[i]->isChecked() && !roles.contains(roleName(Roles[i])))
            roles.append(roleName(Roles[i]));
    web.RequireTotp = roles;
    web.Metrics = m_metrics->isChecked();
    // A non-blank box sets the trimmed text as the new token; otherwise a pressed Remove clears
    // it, and in every other case the token stays as held, which keeps an untouched page equal for
    // hasChanged().
    if (!m_metricsToken->text().trimmed().isEmpty())
        web.MetricsToken = m_metricsToken->text().trimmed().toUtf8();
    else if (m_tokenRemoved)
        web.MetricsToken = QByteArray();
}

} // namespace morva
