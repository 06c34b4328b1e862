#pragma once

#include <QComboBox>

#include <functional>

namespace morva {

class CommandLine;

// The command line under the console: an editable drop-down over the engine's command line. Enter
// submits, Up and Down walk the history (Up to older entries), "//" recalls the newest entry, Tab
// completes a player name in the list's order, Escape hands the focus to the player list.
class CommandLineBox final : public QComboBox {
    Q_OBJECT
public:
    explicit CommandLineBox(CommandLine& cmd, QWidget* parent = nullptr);

    // Where Tab takes its names from (the player list's displayed order).
    void setNameSource(std::function<QList<QByteArray>()> names) { m_names = std::move(names); }
    // Puts a command into the line and submits it as Enter does; false (text kept) when it failed.
    bool submitText(const QByteArray& text);
    bool submit();

Q_SIGNALS:
    void escapePressed();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void fillHistory();
    void onEdited(const QString& text);
    void step(int delta);

    CommandLine& m_cmd;
    std::function<QList<QByteArray>()> m_names;
};

} // namespace morva
