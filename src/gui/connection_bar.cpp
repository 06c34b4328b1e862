/*
 * Builds the strip of Host, Port and Password fields and the Connect, favourites, configuration
 * and refresh buttons, and ties them to the engine's current server. Edits flow one way through a
 * shared lambda that writes all three fields into the current server. setFields writes the other
 * way with signals blocked, so the two directions do not echo. toggle hands the field bytes to the
 * connection manager and then calls followCurrentServer, which sets the caption, locks or unlocks
 * the fields and syncs the menu check marks from the server's state. Return or Enter in any field
 * reaches toggle through eventFilter.
 */
#include "gui/connection_bar.h"

#include "core/connection_manager.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace morva {

ConnectionBar::ConnectionBar(Engine& engine, QWidget* parent)
    : QFrame(parent)
    , m_engine(engine)
{
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(4);

    m_host = new QComboBox(this);
    m_host->setEditable(true);
    // Typed hosts are never added as items, so item i stays the i-th favourite that
    // FavouritesController::fillHosts put there.
    m_host->setInsertPolicy(QComboBox::NoInsert);
    m_host->setEditText(QStringLiteral("127.0.0.1"));
    m_host->setMinimumContentsLength(12);
    m_host->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_port = new QLineEdit(QStringLiteral("23073"), this);
    // The width fits six digit glyphs plus 10 px of padding, enough for any port up to 65535.
    m_port->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 10);
    m_pass = new QLineEdit(this);
    m_pass->setEchoMode(QLineEdit::Password);
    m_pass->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 10);

    m_connect = new QPushButton(tr("Connect"), this);
    // The width fits the longer caption "Disconnect" plus 16 px, so the button keeps its size when
    // followCurrentServer swaps captions.
    m_connect->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Disconnect")) + 16);
    // A right click emits customContextMenuRequested instead of showing a default menu; the
    // constructor connects it to pop up m_menu.
    m_connect->setContextMenuPolicy(Qt::CustomContextMenu);
    m_favourites = new QPushButton(tr("Manage Favourites"), this);
    m_settings = new QPushButton(tr("Configuration"), this);
    m_refresh = new QToolButton(this);
    m_refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_refresh->setToolTip(tr("Refresh"));
    m_refresh->setAutoRaise(true);

    row->addWidget(new QLabel(tr("Host:"), this));
    // Stretch 1 gives all spare width to Host; the other widgets keep their own sizes.
    row->addWidget(m_host, 1);
    row->addWidget(new QLabel(tr("Port:"), this));
    row->addWidget(m_port);
    row->addWidget(new QLabel(tr("Password:"), this));
    row->addWidget(m_pass);
    row->addWidget(m_connect);
    row->addWidget(m_favourites);
    row->addWidget(m_settings);
    row->addWidget(m_refresh);

    // Enter in a field toggles the connection and is consumed there.
    m_host->installEventFilter(this);
    m_port->installEventFilter(this);
    m_pass->installEventFilter(this);

    // Every edit reaches the current server at once, so a save at exit or on OK, a start-up connect and
    // Connect all use what the boxes show. A port that is not a number leaves the server's port.
    auto takeFields = [this] {
        // With no servers there is nothing to write into, so edits only change the boxes.
        if (m_engine.servers().count() == 0)
            return;
        Server& s = m_engine.servers().currentServer();
        // All three values are written together, so a change to one field also sends the other two
        // fields' current text.
        s.setEndpoint(hostText(), ConnectionManager::parsePort(portText()).value_or(s.port()), passText());
    };
    connect(m_host, &QComboBox::editTextChanged, this, takeFields);
    connect(m_port, &QLineEdit::textChanged, this, takeFields);
    connect(m_pass, &QLineEdit::textChanged, this, takeFields);

    // This must run before followCurrentServer below, which dereferences m_autoRetry and
    // m_autoConnect.
    buildMenu();
    connect(m_connect, &QPushButton::clicked, this, &ConnectionBar::toggle);
    connect(m_connect, &QWidget::customContextMenuRequested, this,
            [this] { m_menu->popup(m_connect->mapToGlobal(QPoint(0, m_connect->height()))); });
    connect(m_favourites, &QPushButton::clicked, this, &ConnectionBar::favouritesRequested);
    connect(m_settings, &QPushButton::clicked, this, &ConnectionBar::settingsRequested);
    // The refresh button is enabled only while the current server is connected;
    // followCurrentServer sets that.
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_engine.requestRefresh(m_engine.servers().current()); });
    // This sets only the caption, the enabled states and the check marks; the field text is left
    // as set above.
    followCurrentServer();
}

void ConnectionBar::buildMenu()
{
    m_menu = new QMenu(this);
    // The bar's field bytes are read when the action fires, not when the menu is built.
    connect(m_menu->addAction(tr("Connect All")), &QAction::triggered, this, [this] {
        m_engine.connections().connectAll({hostText(), portText(), passText()});
    });
    connect(m_menu->addAction(tr("Disconnect All")), &QAction::triggered, this,
            [this] { m_engine.connections().disconnectAll(); });
    m_menu->addSeparator();
    m_autoRetry = m_menu->addAction(tr("Auto-reconnect"));
    m_autoRetry->setCheckable(true);
    // followCurrentServer blocks this signal while it syncs the check mark, so only a user's click
    // reaches the server.
    connect(m_autoRetry, &QAction::toggled, this, [this](bool on) {
        if (m_engine.servers().count() > 0)
            m_engine.servers().currentServer().setAutoRetry(on);
    });
    m_autoConnect = m_menu->addAction(tr("Connect on startup"));
    m_autoConnect->setCheckable(true);
    connect(m_autoConnect, &QAction::toggled, this, [this](bool on) {
        if (m_engine.servers().count() > 0)
            m_engine.servers().currentServer().setAutoConnect(on);
    });
}

QByteArray ConnectionBar::hostText() const
{
    // Each field is converted with toServer, the counterpart of the fromServer used by setFields.
    return toServer(m_host->currentText());
}
QByteArray ConnectionBar::portText() const
{
    return toServer(m_port->text());
}
QByteArray ConnectionBar::passText() const
{
    return toServer(m_pass->text());
}

void ConnectionBar::setFields(const QByteArray& host, quint16 port, const QByteArray& pass)
{
    // The fields show the server's own values: filling one must not write the others' old text back.
    // A field that shows it already is left alone: its cursor stays where the user is typing.
    const QSignalBlocker b1(m_host), b2(m_port), b3(m_pass);
    if (m_host->currentText() != fromServer(host))
        m_host->setEditText(fromServer(host));
    // The port is compared as a number, not as text, so a field that already parses to this port
    // keeps its text and cursor.
    if (ConnectionManager::parsePort(portText()) != port)
        m_port->setText(QString::number(port));
    if (m_pass->text() != fromServer(pass))
        m_pass->setText(fromServer(pass));
}

void ConnectionBar::toggle()
{
    if (m_engine.servers().count() == 0)
        return;
    // The current server's index goes along with the bytes the fields show right now.
    m_engine.connections().toggle(m_engine.servers().current(), {hostText(), portText(), passText()});
    // The toggle may have started or stopped a connection, so the caption and the field locks are
    // updated at once.
    followCurrentServer();
}

void ConnectionBar::followCurrentServer()
{
    if (m_engine.servers().count() == 0)
        return;
    const Server& s = m_engine.servers().currentServer();
    // A pending attempt counts as busy too, so the fields lock as soon as connecting starts.
    const bool busy = s.connection().isOpen() || s.connection().isConnecting();
    m_connect->setText(busy ? tr("Disconnect") : tr("Connect"));
    m_host->setEnabled(!busy);
    m_port->setEnabled(!busy);
    m_pass->setEnabled(!busy);
    // Refresh needs an established connection; connecting alone is not enough.
    m_refresh->setEnabled(s.connected());
    // Without the blockers, setChecked would fire the toggled handlers and write the same values
    // back into the server.
    const QSignalBlocker b1(m_autoRetry), b2(m_autoConnect);
    m_autoRetry->setChecked(s.autoRetry());
    m_autoConnect->setChecked(s.autoConnect());
}

bool ConnectionBar::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            toggle();
            // Returning true consumes the key, so the combo box or line edit never handles Return
            // itself.
            return true;
        }
    }
    // All other events, and keys other than Return or Enter, go on to the normal handling.
    return QFrame::eventFilter(watched, e);
}

} // namespace morva
