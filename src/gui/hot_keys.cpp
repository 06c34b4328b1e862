/*
 * Routes key events from attached widgets to the hot key table and carries out the matching entry.
 * eventFilter sees every event of a widget given to attach or attachCtrlOnly. Plain key presses
 * without Ctrl or Alt go to onKeyTyped unless the widget is Ctrl-only. Any key event with Ctrl
 * held is consumed, and on a press it goes to onCtrlKey. Both look up an entry and hand it to
 * perform, which checks the entry's connection requirement and dispatches on its action to the
 * main window's widgets. When the connection bar's password field is attached, its echo mode
 * follows the Ctrl key.
 */
#include "gui/hot_keys.h"

#include "admin/command_box_performer.h"
#include "admin/hot_key_table.h"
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

// The password field is looked up once, here; m_pass is a QPointer, so it reads null after that
// field is destroyed.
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
    // eventFilter reads this set to withhold single-key hot keys from typing fields; the destroyed
    // hook drops the entry, so a later widget at the same address is not taken for Ctrl-only.
    m_ctrlOnly.insert(w);
    w->installEventFilter(this);
    connect(w, &QObject::destroyed, this, [this, w] { m_ctrlOnly.remove(w); });
}

bool HotKeys::connected() const
{
    // True only when the current index is valid and that server reports connected, so with no
    // servers at all it is false.
    const ServerTable& servers = m_window.engine().servers();
    return servers.valid(servers.current()) && servers.at(servers.current()).connected();
}

bool HotKeys::eventFilter(QObject* watched, QEvent* e)
{
    const QEvent::Type type = e->type();
    // A line edit being destroyed is no longer one to qobject_cast, so this is safe during teardown.
    auto* pass = watched == m_pass.data() ? qobject_cast<QLineEdit*>(watched) : nullptr;
    // Leaving the password field masks it again, so releasing Ctrl while focus is elsewhere cannot
    // leave the password shown.
    if (type == QEvent::FocusOut && pass)
        pass->setEchoMode(QLineEdit::Password);
    auto* w = qobject_cast<QWidget*>(watched);
    // Events of objects that are not widgets pass through untouched.
    if (!w)
        return false;
    // ShortcutOverride is handled alongside presses and releases so that a Ctrl key can be claimed
    // before a shortcut fires.
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (pass) {
            // The password shows in clear while Ctrl is held, masked again when it is let go.
            const bool held =
                k->key() == Qt::Key_Control ? type != QEvent::KeyRelease : bool(k->modifiers() & Qt::ControlModifier);
            // For example, pressing Ctrl gives a KeyPress of Key_Control and shows the text;
            // releasing it gives a KeyRelease and masks it; typing a letter with Ctrl held shows
            // it through the modifier flag.
            pass->setEchoMode(held ? QLineEdit::Normal : QLineEdit::Password);
        }
        // Neither Ctrl held nor the Ctrl key itself: a candidate for the single-key hot keys,
        // though only on KeyPress.
        if (!(k->modifiers() & Qt::ControlModifier) && k->key() != Qt::Key_Control) {
            // Alt with a letter belongs to menus and the desktop, never to the single-key hot keys.
            if (type != QEvent::KeyPress || m_ctrlOnly.contains(w) || (k->modifiers() & Qt::AltModifier))
                return false;
            // True only when an entry matched and was performed, so unmatched typing still reaches
            // the widget.
            return onKeyTyped(k->text());
        }
        // With Ctrl held the key belongs to the hot keys: claim it before any shortcut, then act on it.
        if (type == QEvent::ShortcutOverride) {
            // Accepting the override makes the key arrive as a normal KeyPress rather than trigger
            // a shortcut.
            e->accept();
            return true;
        }
        if (type == QEvent::KeyPress)
            onCtrlKey(w, k);
        // Every Ctrl key event is consumed, even when no entry matches or perform declines, so
        // Ctrl combinations never reach the widget itself.
        return true;
    }
    return false;
}

bool HotKeys::onKeyTyped(const QString& text)
{
    // Only single-character text can match; keys with empty text and multi-character input find no
    // entry.
    const HotKey* key = text.size() == 1 ? typedHotKey(text.at(0)) : nullptr;
    // No focused widget is passed, so a CopyText entry reached by a typed key copies nothing and
    // returns false.
    return key && perform(*key, nullptr);
}

bool HotKeys::onCtrlKey(QWidget* focused, QKeyEvent* e)
{
    // Matches on the key code and passes the focused widget on; only CopyText uses it.
    const HotKey* key = ctrlHotKey(e->key());
    return key && perform(*key, focused);
}

bool HotKeys::perform(const HotKey& key, QWidget* focused)
{
    // Declining here returns false, so for a single key the keystroke falls through to the widget.
    if (key.needsConnection && !connected())
        return false;
    switch (key.action) {
    case HotKeyAction::FocusCommandLine: {
        CommandLineBox* cmd = m_window.commandLineBox();
        // An empty line is seeded with "/" so a command can be typed at once; existing text is
        // kept and the cursor goes to its end.
        if (cmd->currentText().isEmpty())
            cmd->setEditText(QStringLiteral("/"));
        cmd->setFocus();
        cmd->lineEdit()->end(false);
        return true;
    }
    case HotKeyAction::ToggleInfoBox:
        m_window.toggleInfoBox();
        return true;
    case HotKeyAction::Connect: {
        // During a connect still under way the button's toggle would give it up.
        const ServerTable& servers = m_window.engine().servers();
        if (connected() ||
            (servers.valid(servers.current()) && servers.at(servers.current()).connection().isConnecting()))
            return false;
        m_window.connectionBar()->toggle();
        return true;
    }
    case HotKeyAction::Disconnect:
        // No state check here: the toggle acts on whatever the connection bar currently shows.
        m_window.connectionBar()->toggle();
        return true;
    case HotKeyAction::Ask:
        askParameterAndSubmit(key.command, key.prompt);
        return true;
    case HotKeyAction::AskForPlayer: {
        PlayerListView* players = m_window.playerList();
        // Without a selected player nothing is asked, and a typed key is not consumed.
        if (!players->hasSelectedPlayer())
            return false;
        const auto p = players->selectedPlayer();
        // Command and prompt both get the player's number and name; the player is passed on so the
        // command is dropped if that player leaves while the dialog is open.
        askParameterAndSubmit(hotKeyText(key.command, p.number, p.name), hotKeyText(key.prompt, p.number, p.name), &p);
        return true;
    }
    case HotKeyAction::Send:
        sendHotKeyCommand(m_window.commandLine(), key.command);
        return true;
    case HotKeyAction::Search:
        Q_EMIT searchRequested();
        return true;
    case HotKeyAction::ScrollPageUp:
        scrollConsole(QAbstractSlider::SliderPageStepSub);
        return true;
    case HotKeyAction::ScrollPageDown:
        scrollConsole(QAbstractSlider::SliderPageStepAdd);
        return true;
    case HotKeyAction::ScrollToTop:
        scrollConsole(QAbstractSlider::SliderToMinimum);
        return true;
    case HotKeyAction::ScrollToBottom:
        scrollConsole(QAbstractSlider::SliderToMaximum);
        return true;
    case HotKeyAction::CopyText:
        return copyText(focused);
    }
    // Reached only for an action value no case handles.
    return false;
}

bool HotKeys::copyText(QWidget* focused)
{
    if (!focused)
        return false;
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
    // False when nothing was copied; eventFilter consumes the Ctrl key either way.
    return copies;
}

void HotKeys::scrollConsole(int action)
{
    // The current server's console is used; with no console at that index, including -1, nothing
    // scrolls.
    if (ServerConsoleView* console = m_window.console(m_window.engine().servers().current()))
        console->verticalScrollBar()->triggerAction(QAbstractSlider::SliderAction(action));
}

void HotKeys::askParameterAndSubmit(const QByteArray& prefix, const QByteArray& prompt,
                                    const PlayerActions::Player* player)
{
    CommandLineBox* cmd = m_window.commandLineBox();
    // The prefix is shown in the command line while the dialog is open, so the user sees what will
    // be sent.
    cmd->setEditText(fromServer(prefix));
    const auto value = m_performer.askParameter(prompt);
    // Checked after the dialog, since the player may have left while it was open.
    const bool gone = player && !m_window.playerList()->isListed(*player);
    if (!value || gone) {
        cmd->setEditText(QString());
        // The "gone" message appears only when the user confirmed; a cancel just clears the line.
        if (value && gone)
            m_window.showPlayerGone(player->name);
        return;
    }
    // Held in scope across the submitText call below, so that send happens while it exists.
    const SendOrigin origin("hot key");
    // The command line is read again rather than reusing prefix, so edits made while the dialog
    // was open are kept; the value is appended with no separator.
    cmd->submitText(toServer(cmd->currentText()) + *value);
}

} // namespace morva
