/*
 * Tests the command box: the info panel's action list, its context menu, and the controller that
 * edits, adds, removes and reloads entries in the engine's config. itemTexts reads the list, and
 * menuAction finds a menu action by its text. answerEdit builds a ModalDriver that waits for the
 * modal edit dialog, records what the dialog opened with into an EditStep, then fills in the
 * dialog and presses Save or Cancel. Each driver is made before the call that opens the dialog and
 * lives in its own block, so it ends before the next step. A simulated server supplies the
 * connection that enables performing entries.
 */
#include "support/modal_driver.h"
#include "support/window_fixture.h"

#include "admin/command_box_file.h"
#include "core/connection_manager.h"
#include "gui/command_box_controller.h"
#include "gui/edit_cmd_dialog.h"
#include "gui/info_panel.h"
#include "gui/window_tools.h"
#include "soldat-sim/sim_server.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace morva;
using morva::test::ModalDriver;
using morva::test::WindowFixture;

namespace {

// Shown texts, so a heading appears without its "- " marker.
QStringList itemTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Returns the first action whose text equals the given text exactly, or null when none does.
QAction* menuAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Fills the editing dialog and presses Save (or Cancel), reporting what it showed.
struct EditStep {
    // caption is the dialog's window title; name and text are the name field and the editor
    // content as the dialog opened.
    QString caption, name, text;
    // True when the command editor held focus as the dialog opened.
    bool editorFocused = false;
};
// seen is captured by reference, so it must outlive the returned driver; name, text and save are
// copied into the lambda.
std::unique_ptr<ModalDriver> answerEdit(EditStep& seen, const QString& name, const QString& text, bool save)
{
    return std::make_unique<ModalDriver>([&seen, name, text, save](QWidget* modal) {
        auto* d = qobject_cast<EditCmdDialog*>(modal);
        // Any other modal is just closed, so the call waiting on it can return.
        if (!d) {
            modal->close();
            return;
        }
        // Recorded before the fields are overwritten, so it shows what the dialog opened with.
        seen = {d->windowTitle(), d->cmdName()->text(), d->cmdEditor()->toPlainText(),
                d->focusWidget() == d->cmdEditor()};
        d->cmdName()->setText(name);
        d->cmdEditor()->setPlainText(text);
        (save ? d->saveButton() : d->cancelButton())->click();
    });
}

} // namespace

class TestCommandBoxView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listShowsHeadingsAndFollowsTheConnection()
    {
        WindowFixture f;
        // A "- " prefix marks a heading, shown bold without the prefix. "-no heading" lacks the
        // space and stays an ordinary entry.
        f.engine.config().CommandBox = {{"- Maps", {}}, {"Change map", {"/map x"}}, {"-no heading", {}}};
        CommandBoxController* box = f.window.tools()->commandBox();
        box->fill();
        QListWidget* list = f.window.infoPanel()->actionList();
        QCOMPARE(itemTexts(list), (QStringList{"Maps", "Change map", "-no heading"}));
        QVERIFY(list->item(0)->font().bold());
        QVERIFY(!list->item(1)->font().bold());
        QVERIFY(!list->item(2)->font().bold());
        // Disabled, and so drawn in the disabled colour, while the server is not connected.
        QVERIFY(!list->isEnabled());
        QVERIFY(!f.window.infoPanel()->performButton()->isEnabled());

        soldatsim::SimServer sim("secret");
        sim.listen();
        f.server(0).setHost("127.0.0.1");
        f.server(0).setPort(sim.port());
        f.server(0).setPassword("secret");
        f.engine.connections().connectStored(0);
        // The list's enabled state follows the connection. Waiting for "/maxrespawntime" as well
        // lets the lines the connection sends on its own arrive before the clear below.
        QTRY_VERIFY_WITH_TIMEOUT(list->isEnabled(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines().contains("/maxrespawntime"), 5000);

        // Perform: the button, a double click and the menu perform the selected entry; none selected, nothing.
        sim.clearReceivedLines();
        // No row is current yet, so this click must send nothing; the comparison below sees only
        // the one "/map x".
        f.window.infoPanel()->performButton()->click();
        list->setCurrentRow(1);
        f.window.infoPanel()->performButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(sim.receivedLines(), QList<QByteArray>{"/map x"}, 5000);
        // A real double click: a click, then the second press that the system reports as a double click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        menuAction(box->menu(), "Perform")->trigger();
        // Three sends in all: the button, the double click and the menu's Perform.
        QTRY_COMPARE_WITH_TIMEOUT(sim.receivedLines().size(), 3, 5000);
    }

    void firstShowingFillsTheListAndTheMenuOpensOnEntriesOnly()
    {
        test::ScriptedPrompter prompter;
        QTemporaryDir home;
        VirtualTime time;
        // A bare engine and window, without the fixture, so the config can be set after the window
        // exists and before it is shown.
        Engine engine(DataDir(home.path()), time, time, prompter);
        engine.servers().create();
        MainWindow w(engine);
        // Loaded after the window was made, as the start-up does.
        engine.config().CommandBox = {{"One", {}}, {"Two", {}}};
        w.show();
        QListWidget* list = w.infoPanel()->actionList();
        QCOMPARE(itemTexts(list), (QStringList{"One", "Two"}));

        QMenu* menu = w.tools()->commandBox()->menu();
        QStringList items;
        for (QAction* a : menu->actions())
            items << a->text();
        QCOMPARE(items, (QStringList{"Perform", "Reload list", "Edit", "Add", "Remove"}));
        // Enabled by hand because no server is connected here, and the list is disabled while the
        // server is not connected.
        list->setEnabled(true);
        // Twenty pixels below the last item hit no entry, so the menu must stay closed.
        const QPoint below(5, list->visualItemRect(list->item(1)).bottom() + 20);
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, below);
        QVERIFY(!menu->isVisible());
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, list->visualItemRect(list->item(1)).center());
        QTRY_VERIFY(menu->isVisible());
        // A right press on an entry also makes it the current row.
        QCOMPARE(list->currentRow(), 1);
        menu->hide();
    }

    void editAddRemoveAndReload()
    {
        WindowFixture f;
        const QString path = CommandBoxPath(f.engine);
        QList<TCommandBox> saved{{"First", {"/say 1"}}, {"Second", {"/say 2"}}, {"Third", {"/say 3"}}};
        // Written to the file first, because reloadList reads the file.
        QVERIFY(SaveCommandBox(saved, path));
        CommandBoxController* box = f.window.tools()->commandBox();
        box->reloadList();
        QListWidget* list = f.window.infoPanel()->actionList();
        QCOMPARE(itemTexts(list), (QStringList{"First", "Second", "Third"}));

        // Edit shows the entry and stores every editor line, empty ones included.
        list->setCurrentRow(1);
        EditStep seen;
        {
            // The stored result has four lines: the final line break ends the last empty line
            // rather than starting a fifth.
            auto driver = answerEdit(seen, "- Renamed", "/say a\n\n/say b\n\n", true);
            box->editSelected();
            QVERIFY(driver->acted());
        }
        QCOMPARE(seen.caption, QStringLiteral("Edit Command"));
        QCOMPARE(seen.name, QStringLiteral("Second"));
        QCOMPARE(seen.text, QStringLiteral("/say 2"));
        QVERIFY(seen.editorFocused);
        QCOMPARE(f.engine.config().CommandBox.at(1), (TCommandBox{"- Renamed", {"/say a", "", "/say b", ""}}));
        // The new "- " name turns the entry into a heading.
        QCOMPARE(list->item(1)->text(), QStringLiteral("Renamed"));
        QVERIFY(list->item(1)->font().bold());

        // Editing again shows the stored lines as they are, and Cancel changes nothing.
        {
            auto driver = answerEdit(seen, "Changed", "x", false);
            box->editSelected();
        }
        // The editor reopens with the four stored lines after the first save.
        QCOMPARE(seen.text, QStringLiteral("/say a\n\n/say b\n\n"));
        QCOMPARE(f.engine.config().CommandBox.at(1).Name, QByteArray("- Renamed"));
        QCOMPARE(f.engine.config().CommandBox.at(1).Commands.size(), 4);

        // Add starts from "New Command" and selects the new entry.
        {
            auto driver = answerEdit(seen, "Added", "/say new", true);
            box->addEntry();
        }
        QCOMPARE(seen.caption, QStringLiteral("Add Command"));
        QCOMPARE(seen.name, QStringLiteral("New Command"));
        QCOMPARE(seen.text, QString());
        QCOMPARE(itemTexts(list), (QStringList{"First", "Renamed", "Third", "Added"}));
        // The new entry is appended at the end and becomes current.
        QCOMPARE(list->currentRow(), 3);
        QCOMPARE(f.engine.config().CommandBox.at(3), (TCommandBox{"Added", {"/say new"}}));

        // Remove asks first; No keeps the entry, Yes removes it and the later entries move up.
        list->setCurrentRow(1);
        f.prompter.answers = {false};
        box->removeSelected();
        // The question quotes the stored name, "- " marker included.
        QCOMPARE(f.prompter.asked.value(0).text, QByteArray("Remove command: \"- Renamed\"?"));
        QCOMPARE(list->count(), 4);
        list->setCurrentRow(1);
        f.prompter.answers = {true};
        box->removeSelected();
        QCOMPARE(itemTexts(list), (QStringList{"First", "Third", "Added"}));
        QCOMPARE(f.engine.config().CommandBox.at(1).Name, QByteArray("Third"));

        // Changes live in memory: the file is untouched until exit, and Reload brings its entries back.
        box->reloadList();
        QCOMPARE(itemTexts(list), (QStringList{"First", "Second", "Third"}));
        QCOMPARE(f.engine.config().CommandBox, saved);
    }

    void addDoesNothingWhenFull()
    {
        WindowFixture f;
        // Fills the list to its limit.
        for (int i = 0; i < TCommandBox::MaxEntries; ++i)
            f.engine.config().CommandBox.append({"E" + QByteArray::number(i), {}});
        CommandBoxController* box = f.window.tools()->commandBox();
        box->fill();
        // If the add dialog opened anyway, the driver would act and the check below would fail.
        ModalDriver driver([](QWidget* modal) { modal->close(); }, 300);
        box->addEntry();
        QVERIFY(!driver.acted());
        QCOMPARE(f.engine.config().CommandBox.size(), TCommandBox::MaxEntries);
    }
};

QTEST_MAIN(TestCommandBoxView)
#include "tst_command_box_view.moc"
