#pragma once

#include "core/prompter.h"

#include <QList>

#include <functional>

namespace morva::test {

// Answers questions from a script and records what was asked, so a test sees both sides.
class ScriptedPrompter final : public Prompter {
public:
    struct Question {
        QByteArray caption;
        QByteArray text;
    };

    QList<std::optional<QByteArray>> inputs; // next input answers, in order; none left: cancel
    QList<bool> answers;                     // next Yes/No answers; none left: No
    QList<Question> asked;
    QList<QByteArray> messages;
    std::function<void()> whileAsking; // runs while an input question is open, as events do under a dialog

    void message(Kind, const QByteArray& text, const QByteArray&) override { messages.append(text); }
    bool yesNo(const QByteArray& text, const QByteArray& caption) override
    {
        asked.append({caption, text});
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    std::optional<QByteArray> input(const QByteArray& caption, const QByteArray& prompt, const QByteArray&) override
    {
        asked.append({caption, prompt});
        if (whileAsking)
            whileAsking();
        return inputs.isEmpty() ? std::nullopt : inputs.takeFirst();
    }
};

} // namespace morva::test
