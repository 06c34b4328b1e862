#pragma once

#include "core/prompter.h"

class QWidget;

namespace morva {

// The engine's questions as modal message boxes and input boxes over the main window.
class DialogPrompter final : public Prompter {
public:
    explicit DialogPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    void message(Kind kind, const QByteArray& text, const QByteArray& caption = {}) override;
    bool yesNo(const QByteArray& text, const QByteArray& caption = {}) override;
    std::optional<QByteArray> input(const QByteArray& caption, const QByteArray& prompt,
                                    const QByteArray& defaultText = {}) override;

private:
    QWidget* m_parent;
};

} // namespace morva
