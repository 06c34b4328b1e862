/*
 * Lets GUI tests drive a settings dialog and then check what reached disk. A test fills the answer
 * queues or seeds files with writeFile, calls open, and finds controls by object name through
 * child, box and check. It then reads the results back through ini, configSaved or fileBytes, all
 * under the temporary home.
 */
#pragma once

#include "support/recording_prompter.h"

#include "automation/script_timers.h"
#include "config/ini_file.h"
#include "core/virtual_time.h"
#include "gui/settings/events_page.h"
#include "gui/settings/general_page.h"
#include "gui/settings/in_place_edit.h"
#include "gui/settings/irc_settings_page.h"
#include "gui/settings/script_editor_page.h"
#include "gui/settings/settings_dialog.h"
#include "gui/settings/timers_page.h"
#include "irc/irc_relay.h"
#include "root/config_file.h"
#include "root/engine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace morva::test {

// A dialog over an engine in virtual time with two tabs ("Main" current, "Other"), recorded
// messages and file dialogs answered from queues.
struct SettingsFixture {
    QTemporaryDir home;
    VirtualTime time;
    RecordingPrompter prompter;
    // Fields are built in declaration order, so the engine gets a live home path, clock and
    // prompter, and the dialog gets a built engine; reordering them would hand over unbuilt
    // objects.
    Engine engine{DataDir(home.path()), time, time, prompter};
    SettingsDialog dialog{engine};
    QStringList openAnswers;
    QStringList saveAnswers;

    SettingsFixture()
    {
        // Both servers must be created before at(0) and at(1) are used to rename them.
        engine.servers().create();
        engine.servers().create();
        engine.servers().at(0).rename("Main");
        engine.servers().at(1).rename("Other");
        settings::FileChooser chooser;
        // Each file dialog takes the next queued answer, and an empty queue gives an empty path.
        chooser.open = [this](QWidget*, const QString&) {
            return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
        };
        chooser.save = [this](QWidget*, const QString&) {
            return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        };
        dialog.setFileChooser(chooser);
    }

    Server& server(int i) { return engine.servers().at(i); }
    template <typename W> W* child(const char* name)
    {
        W* w = dialog.findChild<W*>(QLatin1String(name));
        // A missing control ends the whole run instead of giving back null, so callers use the
        // pointer unchecked.
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QLineEdit* box(const char* name) { return child<QLineEdit>(name); }
    QCheckBox* check(const char* name) { return child<QCheckBox>(name); }
    void open(int page = -1)
    {
        dialog.prepare(page);
        dialog.open();
    }
    bool configSaved() const { return QFile::exists(ConfigPath(engine)); }
    IniFile ini() const
    {
        IniFile f;
        // A failed load goes unreported; the caller then gets an empty IniFile.
        f.load(ConfigPath(engine));
        return f;
    }
    QString path(const QString& rel) const { return home.path() + QLatin1Char('/') + rel; }
    QByteArray fileBytes(const QString& rel) const
    {
        QFile f(path(rel));
        // The marker text lets a missing file compare differently from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTreeWidget* events() { return dialog.eventsPage()->list(); }
    QTreeWidget* timers() { return dialog.timersPage()->list(); }
};

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // On failure QVERIFY only returns from this helper, leaving nothing written.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace morva::test
