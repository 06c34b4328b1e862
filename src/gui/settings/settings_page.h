#pragma once

#include "core/settings_values.h"

#include <QWidget>

namespace morva {

// A page of the settings dialog. Pages only show and edit: each loads its part of the engine's
// settings values and writes its edits back into them; the engine applies the whole (its checks,
// clamps and order are the engine's). A page that acts at once (the Timers page) does so through the
// engine too and writes nothing back.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void load(const SettingsValues& values) = 0;
    virtual void save(SettingsValues& values) const = 0;
    // Whether the page shows something other than the values.
    bool hasChanged(const SettingsValues& values) const
    {
        SettingsValues edited = values;
        save(edited);
        return !(edited == values);
    }
};

} // namespace morva
