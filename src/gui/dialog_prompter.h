#pragma once

#include "core/prompter.h"

#include <QPointer>

class QWidget;

namespace morva {

class ParamDialogBox;

// The engine's questions as modal message boxes and input boxes over the main window.
class DialogPrompter final : public Prompter {
public:
    explicit DialogPrompter(QWidget* parent = nullptr);
    ~DialogPrompter() override;
    void setParent(QWidget* parent);

    void message(Kind kind, const QByteArray& text, const QByteArray& caption = {}) override;
    bool yesNo(const QByteArray& text, const QByteArray& caption = {}) override;
    std::optional<QByteArray> input(const QByteArray& caption, const QByteArray& prompt,
                                    const QByteArray& defaultText = {}) override;
    bool confirm(const QByteArray& question) override;
    ParamAnswer parameterDialog(const ParamDialog& dialog) override;

    // The parameter dialog, made on first use and reused (null before).
    ParamDialogBox* paramDialogBox() const;

private:
    QWidget* m_parent;
    QPointer<ParamDialogBox> m_paramBox; // its parent window may delete it first
};

} // namespace morva
