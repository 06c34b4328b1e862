#pragma once

#include "core/prompter.h"

#include <QByteArray>
#include <QList>

namespace morva::test {

// Records every message and question with its kind; Yes/No and input answers come from queues
// (empty queue: No / Cancel), so a test sees what the user was told and what they were asked.
class RecordingPrompter final : public Prompter {
public:
    struct Message {
        Kind kind;
        QByteArray text;
    };

    QList<Message> messages;
    QList<QByteArray> questions;
    QList<bool> answers;
    QList<std::optional<QByteArray>> inputs;

    void message(Kind kind, const QByteArray& text, const QByteArray& caption) override;
    bool yesNo(const QByteArray& text, const QByteArray& caption) override;
    std::optional<QByteArray> input(const QByteArray& caption, const QByteArray& prompt,
                                    const QByteArray& defaultText) override;

    QList<QByteArray> texts() const;
    QList<QByteArray> texts(Kind kind) const;
    void clear();
};

} // namespace morva::test
