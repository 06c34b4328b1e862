#pragma once

#include "core/prompter.h"

#include <QList>

namespace morva::test {

// Answers the command box's questions from one script of steps, in order, and records every question
// with what it showed. A question of another kind than the next step, or past the script's end, is
// recorded as a mismatch and answered Cancel, so a test sees a wrong dialog order as a failure.
//   "confirm:ok", "confirm:cancel"                    the OK / Cancel confirmation
//   "dialog:yes", "dialog:ok=TEXT", "dialog:cancel",  the parameter dialog's buttons, the edit box
//   "dialog:no", "dialog:none"                        holding TEXT at the end
//   "input=TEXT", "input:cancel"                      the simple input box
//   "yes", "no"                                       a Yes/No question
class DialogScriptPrompter final : public Prompter {
public:
    QList<QByteArray> steps;
    QList<QByteArray> mismatches;
    QList<QByteArray> confirmations;
    QList<ParamDialog> dialogs;
    QList<QPair<QByteArray, QByteArray>> inputs; // caption, prompt
    QList<QByteArray> questions;
    QList<QByteArray> messages;

    void message(Kind, const QByteArray& text, const QByteArray&) override { messages.append(text); }

    bool yesNo(const QByteArray& text, const QByteArray&) override
    {
        questions.append(text);
        const QByteArray step = next("yes", "no", text);
        return step == "yes";
    }

    std::optional<QByteArray> input(const QByteArray& caption, const QByteArray& prompt, const QByteArray&) override
    {
        inputs.append({caption, prompt});
        const QByteArray step = next("input=", "input:cancel", prompt);
        if (!step.startsWith("input="))
            return std::nullopt;
        return step.mid(6);
    }

    bool confirm(const QByteArray& question) override
    {
        confirmations.append(question);
        return next("confirm:ok", "confirm:cancel", question) == "confirm:ok";
    }

    ParamAnswer parameterDialog(const ParamDialog& dialog) override
    {
        dialogs.append(dialog);
        const QByteArray step = next("dialog:", "dialog:", dialog.caption);
        ParamAnswer a{ParamResult::Cancel, dialog.value};
        if (step.startsWith("dialog:ok")) {
            a.result = ParamResult::Ok;
            if (step.startsWith("dialog:ok="))
                a.value = step.mid(10);
        } else if (step == "dialog:yes") {
            a.result = ParamResult::Yes;
        } else if (step == "dialog:no") {
            a.result = ParamResult::No;
        } else if (step == "dialog:none") {
            a.result = ParamResult::None;
        }
        return a;
    }

private:
    // The next step when it is of the expected kind; otherwise a recorded mismatch and a cancel.
    QByteArray next(const QByteArray& kindA, const QByteArray& kindB, const QByteArray& what)
    {
        if (steps.isEmpty() || !(steps.first().startsWith(kindA) || steps.first().startsWith(kindB))) {
            mismatches.append("unexpected question: " + what +
                              " (next step: " + (steps.isEmpty() ? QByteArray("none") : steps.first()) + ")");
            return {};
        }
        return steps.takeFirst();
    }
};

} // namespace morva::test
