#pragma once

#include <QByteArray>
#include <QList>

#include <array>
#include <optional>

namespace morva {

// The parameter dialog as a whole: it is made once and reused, so every use hands over everything it
// shows, including what earlier uses left behind (caption, picker list).
struct ParamDialog {
    // A button caption "false" hides that button.
    static constexpr const char* Hidden = "false";

    QByteArray caption = "Parameter Input";
    QByteArray label = "Parameter description:";
    std::array<QByteArray, 4> buttons{QByteArray(Hidden), "Ok", "Cancel", QByteArray(Hidden)};
    bool editShown = true;
    QByteArray value; // the edit box's text when shown
    // The name picker beside the dialog; shown only while enabled.
    bool pickerEnabled = false;
    QByteArray pickerCaption;
    QList<QByteArray> pickerNames;

    friend bool operator==(const ParamDialog&, const ParamDialog&) = default;
};

// How the parameter dialog ended: its first to fourth button give Yes, Ok, Cancel and No (Enter in the
// edit box acts as the second, Escape as the third); None when it closed some other way.
enum class ParamResult { None, Yes, Ok, Cancel, No };

struct ParamAnswer {
    ParamResult result = ParamResult::Cancel;
    QByteArray value; // the edit box's text at the end
};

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

    // The command box's questions; a Prompter without them answers Cancel.
    // A confirmation with OK and Cancel; true for OK.
    virtual bool confirm(const QByteArray& question) { return false; }
    // The parameter dialog, shown modally with everything the request holds.
    virtual ParamAnswer parameterDialog(const ParamDialog& dialog) { return {ParamResult::Cancel, dialog.value}; }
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
