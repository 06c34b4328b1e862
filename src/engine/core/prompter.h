#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace morva {

// Every question the engine needs a person to answer goes through here. The window answers with
// dialogs, tests with scripted answers, the headless runner with No / Cancel.
class Prompter {
public:
    enum class Kind { Information, Error, Warning };
    virtual ~Prompter() = default;

    virtual void message(Kind kind, const QByteArray& text, const QByteArray& caption = {}) = 0;
    virtual bool yesNo(const QByteArray& text, const QByteArray& caption = {}) = 0;
    // An input box; no value when cancelled.
    virtual std::optional<QByteArray> input(const QByteArray& caption, const QByteArray& prompt,
                                            const QByteArray& defaultText = {}) = 0;
};

// Answers every question with No / Cancel and drops messages (the headless runner prints them).
class DeclinePrompter : public Prompter {
public:
    void message(Kind, const QByteArray&, const QByteArray&) override {}
    bool yesNo(const QByteArray&, const QByteArray&) override { return false; }
    std::optional<QByteArray> input(const QByteArray&, const QByteArray&, const QByteArray&) override
    {
        return std::nullopt;
    }
};

} // namespace morva
