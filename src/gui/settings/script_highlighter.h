#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace morva {

struct ScriptEventInfo;

// Colours a script as the interpreter reads it: keywords, server commands, comments and skip
// marks, and variables, the ones the chosen event supplies apart from the ones it does not.
class ScriptHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum class Role { Keyword, Command, Comment, KnownVariable, UnknownVariable };

    explicit ScriptHighlighter(QTextDocument* document);

    // Null: a variable counts as known when any event supplies it.
    void setEvent(const ScriptEventInfo* event);
    static QTextCharFormat format(Role role);

protected:
    void highlightBlock(const QString& text) override;

private:
    const ScriptEventInfo* m_event = nullptr;
};

} // namespace morva
