#include "gui/hot_keys.h"

#include "admin/command_box_performer.h"
#include "core/send_origin.h"
#include "gui/command_line_box.h"
#include "gui/connection_bar.h"
#include "gui/main_window.h"
#include "gui/player_list_view.h"
#include "gui/server_console_view.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

namespace morva {

HotKeys::HotKeys(MainWindow& window, CommandBoxPerformer& performer)
    : QObject(&window)
    , m_window(window)
    , m_performer(performer)
    , m_pass(window.connectionBar()->password())
{
}

void HotKeys::attach(QWidget* w)
{
    if (w)
        w->installEventFilter(this);
}

void HotKeys::attachCtrlOnly(QWidget* w)
{
    if (!w)
        return;
    m_ctrlOnly.insert(w);
    w->installEventFilter(this);
    connect(w, &QObject::destroyed, this, [this, w] { m_ctrlOnly.remove(w); });
}

bool HotKeys::connected() const
{
    const ServerTable& servers = m_window.engine().servers();
    return servers.valid(servers.current()) && servers.at(servers.current()).connected();
}

bool HotKeys::eventFilter(QObject* watched, QEvent* e)
{
    const QEvent::Type type = e->type();
    // A line edit being destroyed is no longer one to qobject_cast, so this is safe during teardown.
    auto* pass = watched == m_pass.data() ? qobject_cast<QLineEdit*>(watched) : nullptr;
    if (type == QEvent::FocusOut && pass)
        pass->setEchoMode(QLineEdit::Password);
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return false;
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (pass) {
            // The password shows in clear while Ctrl is held, masked again when it is let go.
            const bool held =
                k->key() == Qt::Key_Control ? type != QEvent::KeyRelease : bool(k->modifiers() & Qt::ControlModifier);
            pass->setEchoMode(held ? QLineEdit::Normal : QLineEdit::Password);
        }
        if (!(k->modifiers() & Qt::ControlModifier) && k->key() != Qt::Key_Control) {
            // Alt with a letter belongs to menus and the desktop, never to the single-key hot keys.
            if (type != QEvent::KeyPress || m_ctrlOnly.contains(w) || (k->modifiers() & Qt::AltModifier))
                return false;
            return HotKeyPress(k->text());
        }
        // With Ctrl held the key belongs to the hot keys: claim it before any shortcut, then act on it.
        if (type == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        if (type == QEvent::KeyPress)
            HotKeyDown(w, k);
        return true;
    }
    return false;
}

bool HotKeys::HotKeyPress(const QString& text)
{
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    const QChar lower = c.toLower();
    if (c == QLatin1Char('/')) {
        if (!connected())
            return false;
        CommandLineBox* cmd = m_window.commandLineBox();
        if (cmd->currentText().isEmpty())
            cmd->setEditText(QStringLiteral("/"));
        cmd->setFocus();
        cmd->lineEdit()->end(false);
        return true;
    }
    if (c == QLatin1Char('i')) {
        m_window.toggleInfoBox();
        return true;
    }
    if (c == QLatin1Char('z')) {
        PlayerListView* players = m_window.playerList();
        if (!players->hasSelectedPlayer())
            return false;
        const auto p = players->selectedPlayer();
        OpenParamInput("/pm " + p.number + ' ', "Private Message to " + p.name + ':', &p);
        return true;
    }
    if (lower == QLatin1Char('c')) {
        // "C" connects; during a connect still under way the button's toggle would give it up.
        const ServerTable& servers = m_window.engine().servers();
        if (connected() ||
            (servers.valid(servers.current()) && servers.at(servers.current()).connection().isConnecting()))
            return false;
        m_window.connectionBar()->toggle();
        return true;
    }
    if (!connected())
        return false;
    if (lower == QLatin1Char('d'))
        m_window.connectionBar()->toggle();
    else if (lower == QLatin1Char('b'))
        OpenParamInput("/ban ", "Enter player number or name to ban:");
    else if (lower == QLatin1Char('k'))
        OpenParamInput("/kick ", "Enter player number or name to kick:");
    else if (lower == QLatin1Char('p'))
        OpenParamInput("/password ", "Enter new server password:");
    else if (lower == QLatin1Char('t'))
        OpenParamInput("/say ", "Enter message:");
    else
        return false;
    return true;
}

bool HotKeys::HotKeyDown(QWidget* focused, QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F:
        Q_EMIT searchRequested();
        return true;
    case Qt::Key_PageUp:
        scrollConsole(QAbstractSlider::SliderPageStepSub);
        return true;
    case Qt::Key_PageDown:
        scrollConsole(QAbstractSlider::SliderPageStepAdd);
        return true;
    case Qt::Key_Home:
        scrollConsole(QAbstractSlider::SliderToMinimum);
        return true;
    case Qt::Key_End:
        scrollConsole(QAbstractSlider::SliderToMaximum);
        return true;
    case Qt::Key_Insert: {
        // The line edit of a drop-down box stands for the box.
        if (auto* box = qobject_cast<QComboBox*>(focused->parentWidget()); box && box->lineEdit() == focused)
            focused = box;
        QString text;
        bool copies = false;
        if (auto* box = qobject_cast<QComboBox*>(focused)) {
            text = box->currentText();
            copies = true;
        } else if (auto* edit = qobject_cast<QLineEdit*>(focused); edit && edit != m_pass.data()) {
            text = edit->text();
            copies = true;
        }
        if (copies)
            QApplication::clipboard()->setText(text);
        return copies;
    }
    case Qt::Key_R: {
        if (!connected())
            return false;
        const SendOrigin origin("hot key");
        m_window.engine().sendToServer(m_window.engine().servers().current(), "/recompile");
        return true;
    }
    default:
        return false;
    }
}

void HotKeys::scrollConsole(int action)
{
    if (ServerConsoleView* console = m_window.console(m_window.engine().servers().current()))
        console->verticalScrollBar()->triggerAction(QAbstractSlider::SliderAction(action));
}

void HotKeys::OpenParamInput(const QByteArray& prefix, const QByteArray& prompt, const PlayerActions::Player* player)
{
    CommandLineBox* cmd = m_window.commandLineBox();
    cmd->setEditText(fromServer(prefix));
    const auto value = m_performer.askParameter(prompt);
    const bool gone = player && !m_window.playerList()->isListed(*player);
    if (!value || gone) {
        cmd->setEditText(QString());
        if (value && gone)
            m_window.showPlayerGone(player->name);
        return;
    }
    const SendOrigin origin("hot key");
    cmd->submitText(toServer(cmd->currentText()) + *value);
}

} // namespace morva
