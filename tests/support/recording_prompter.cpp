/*
 * Records everything a prompt shows or asks in public lists and answers from queues filled by the
 * test. Queued answers are taken front first.
 */
#include "support/recording_prompter.h"

namespace morva::test {

void RecordingPrompter::message(Kind kind, const QByteArray& text, const QByteArray&)
{
    messages.append({kind, text});
}

bool RecordingPrompter::yesNo(const QByteArray& text, const QByteArray&)
{
    questions.append(text);
    // With the queue empty the answer is No, so unexpected questions are declined.
    return answers.isEmpty() ? false : answers.takeFirst();
}

std::optional<QByteArray> RecordingPrompter::input(const QByteArray&, const QByteArray& prompt, const QByteArray&)
{
    questions.append(prompt);
    // With no input queued, nullopt is returned, which counts as a cancel.
    return inputs.isEmpty() ? std::nullopt : inputs.takeFirst();
}

QList<QByteArray> RecordingPrompter::texts() const
{
    QList<QByteArray> out;
    for (const Message& m : messages)
        out.append(m.text);
    return out;
}

QList<QByteArray> RecordingPrompter::texts(Kind kind) const
{
    QList<QByteArray> out;
    for (const Message& m : messages)
        if (m.kind == kind)
            out.append(m.text);
    return out;
}

// Only the records are emptied, so answers still queued stay for later questions.
void RecordingPrompter::clear()
{
    messages.clear();
    questions.clear();
}

} // namespace morva::test
