/*
 * Builds the history settings page: retention and file size for every tab, whether this tab is
 * recorded, and the shared PostgreSQL store's URI, password and instance name. load keeps the
 * whole GlobalSettings it was given in m_loaded, and the connection test lays the page's current
 * edits over that copy before handing it to the engine. The test runs as a future watched by
 * m_probe. A round counter, advanced by each edit and each load, lets showAnswer drop an answer
 * whose fields changed after the test started. The stored password is never shown: the box starts
 * empty on each load, and save writes a password only when one was typed or removal was pressed.
 */
#include "gui/settings/history_page.h"

#include "gui/text_codec.h"
#include "root/engine.h"
#include "root/shared_history_settings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace morva {

namespace {

// A named line edit with no width or validator; callers set widths where they need them.
QLineEdit* box(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// A wrapping label whose text can be selected with the mouse, so a problem or an answer can be
// copied.
QLabel* line(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

HistoryPage::HistoryPage(Engine& engine, QWidget* parent)
    : SettingsPage(parent)
    , m_engine(engine)
{
    auto* all = new QGroupBox(tr("Every tab"), this);
    m_days = box(all, "HistoryDays");
    m_days->setFixedWidth(64);
    m_maxMB = box(all, "HistoryMaxMB");
    m_maxMB->setFixedWidth(64);
    auto* form = new QFormLayout(all);
    form->addRow(tr("Keep lines for (days, 0 = always):"), m_days);
    form->addRow(tr("Largest history file (MB, 0 = no limit):"), m_maxMB);

    auto* tab = new QGroupBox(tr("This tab"), this);
    m_record = new QCheckBox(tr("record this tab in the history"), tab);
    m_record->setObjectName(QStringLiteral("History"));
    auto* tabColumn = new QVBoxLayout(tab);
    tabColumn->addWidget(m_record);

    auto* shared = new QGroupBox(tr("Shared with other MORVA services"), this);
    m_database = box(shared, "HistoryDatabase");
    m_database->setPlaceholderText(tr("postgresql://user@host:5432/morva (empty: the local history file)"));
    m_problem = line(shared, "HistoryDatabaseProblem");
    m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
    // Starts hidden; showProblem shows it only when the URI check returns a reason.
    m_problem->hide();
    m_pass = box(shared, "HistoryDatabasePass");
    m_pass->setEchoMode(QLineEdit::Password);
    m_removePass = new QPushButton(tr("Remove password"), shared);
    m_removePass->setObjectName(QStringLiteral("HistoryDatabasePassRemove"));
    auto* passRow = new QHBoxLayout;
    passRow->addWidget(m_pass, 1);
    passRow->addWidget(m_removePass);
    m_instance = box(shared, "InstanceName");
    // The placeholder shows the instance name used when the box is left empty.
    m_instance->setPlaceholderText(shared_history_settings::defaultInstance());
    m_test = new QPushButton(tr("Test connection"), shared);
    m_test->setObjectName(QStringLiteral("HistoryDatabaseTest"));
    m_answer = line(shared, "HistoryDatabaseAnswer");
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(m_test, 0, Qt::AlignTop);
    testRow->addWidget(m_answer, 1);
    auto* sharedForm = new QFormLayout(shared);
    sharedForm->addRow(tr("Shared database (PostgreSQL):"), m_database);
    sharedForm->addRow(QString(), m_problem);
    sharedForm->addRow(tr("Password:"), passRow);
    sharedForm->addRow(tr("Instance name:"), m_instance);
    sharedForm->addRow(testRow);
    auto* sharedNote =
        new QLabel(tr("One PostgreSQL database can hold the history, bans, watchlist and notes of several MORVA "
                      "services; each names its records with its instance name. A password typed into the URI is "
                      "kept encrypted with the others, not in the URI. The history's store is chosen when MORVA "
                      "starts: a change here takes effect after a restart."),
                   shared);
    sharedNote->setObjectName(QStringLiteral("HistoryDatabaseNote"));
    sharedNote->setWordWrap(true);
    sharedForm->addRow(sharedNote);

    // Each change to the URI text rechecks it at once and drops any pending answer. load's setText
    // also triggers this when the stored URI differs, so a loaded URI is checked without a
    // separate call.
    connect(m_database, &QLineEdit::textChanged, this, [this] {
        showProblem();
        forgetAnswer();
    });
    // A password change also makes a running test's answer stale.
    connect(m_pass, &QLineEdit::textChanged, this, &HistoryPage::forgetAnswer);
    // Clearing the box alone would mean "keep the stored password" in save; m_passRemoved is what
    // makes save write an empty one.
    connect(m_removePass, &QPushButton::clicked, this, [this] {
        m_pass->clear();
        m_pass->setPlaceholderText(tr("none (or from PGPASSFILE, ~/.pgpass)"));
        m_passRemoved = true;
        forgetAnswer();
    });
    connect(m_test, &QPushButton::clicked, this, &HistoryPage::startTest);
    // finished arrives on the GUI thread when the future completes, and showAnswer decides whether
    // the result still applies.
    connect(&m_probe, &QFutureWatcher<QString>::finished, this, &HistoryPage::showAnswer);

    auto* note = new QLabel(tr("The history keeps what the servers said, who played and which admin did what, "
                               "for the history window and the search. Session logs are kept as before."),
                            this);
    note->setWordWrap(true);

    auto* column = new QVBoxLayout(this);
    column->addWidget(all);
    column->addWidget(tab);
    column->addWidget(shared);
    column->addWidget(note);
    column->addStretch(1);
}

void HistoryPage::showProblem()
{
    // uriProblem returns an empty string for a URI it accepts; the label is shown only for a
    // non-empty reason.
    const QString why = shared_history_settings::uriProblem(m_database->text().toUtf8());
    m_problem->setText(why);
    m_problem->setVisible(!why.isEmpty());
}

void HistoryPage::forgetAnswer()
{
    // Advancing the round outdates the round recorded by any running test, so that test's answer
    // is discarded; the answer line is cleared at once.
    ++m_round;
    m_answer->clear();
}

void HistoryPage::startTest()
{
    // The round advances here too, so a previous test that is still running is outdated by this
    // one.
    forgetAnswer();
    if (m_database->text().trimmed().isEmpty()) {
        m_answer->setText(tr("No shared database named: the history is kept in the local file."));
        return;
    }
    // The problem label tracks the URI through textChanged, so its text here is the verdict on the
    // URI as it stands.
    if (!m_problem->text().isEmpty()) {
        m_answer->setText(tr("Not tried: %1").arg(m_problem->text()));
        return;
    }
    // The test uses what the page holds now, not what was last saved. m_loaded supplies the global
    // fields this page does not edit, save overwrites the ones it does, and Server changes land in
    // this throwaway value.
    SettingsValues edited;
    edited.Global = m_loaded;
    save(edited);
    // Recorded after forgetAnswer, so it equals m_round until the next edit or load.
    m_testRound = m_round;
    // The button stays disabled until the future finishes, which keeps this page to one test at a
    // time.
    m_test->setEnabled(false);
    m_answer->setText(tr("Trying..."));
    m_probe.setFuture(m_engine.testHistoryDatabase(edited.Global));
}

void HistoryPage::showAnswer()
{
    // Re-enabled whether or not the answer is shown.
    m_test->setEnabled(true);
    // A resultCount below 1 means the future finished without a result, so result() is not read.
    if (m_testRound != m_round || m_probe.future().resultCount() < 1)
        return; // the fields changed since it started
    // An empty string from the engine means the connection worked; any other text is the reason it
    // failed.
    const QString why = m_probe.result();
    m_answer->setText(why.isEmpty() ? tr("Connected: the database answers.") : tr("Not connected: %1").arg(why));
}

void HistoryPage::load(const SettingsValues& values)
{
    // The whole GlobalSettings is kept so startTest can build a complete settings value from it.
    m_loaded = values.Global;
    m_days->setText(values.Global.HistoryDays.text());
    m_maxMB->setText(values.Global.HistoryMaxMB.text());
    m_record->setChecked(values.Server.History);
    m_record->setText(tr("record this tab (%1) in the history").arg(fromServer(values.TabName)));
    m_database->setText(QString::fromUtf8(values.Global.HistoryDatabase));
    // The stored password never comes back into the box; the placeholder only tells whether one is
    // held.
    m_pass->clear();
    m_pass->setPlaceholderText(values.Global.HistoryDatabasePassHeld ? tr("set (type a new one to change it)")
                                                                     : tr("none (or from PGPASSFILE, ~/.pgpass)"));
    // Each load starts with no removal pending, so a removal is dropped if the page is reloaded
    // before saving.
    m_passRemoved = false;
    m_instance->setText(QString::fromUtf8(values.Global.InstanceName));
    // Advancing the round here stops a test started before the reload from writing its answer.
    forgetAnswer();
}

void HistoryPage::save(SettingsValues& values) const
{
    values.Global.HistoryDays = NumberText(m_days->text());
    values.Global.HistoryMaxMB = NumberText(m_maxMB->text());
    values.Server.History = m_record->isChecked();
    values.Global.HistoryDatabase = m_database->text().toUtf8();
    // An empty box with no removal leaves HistoryDatabasePass as the caller's values hold it, so
    // an untouched box keeps the stored password.
    if (!m_pass->text().isEmpty())
        values.Global.HistoryDatabasePass = m_pass->text().toUtf8();
    else if (m_passRemoved)
        values.Global.HistoryDatabasePass = QByteArray();
    values.Global.InstanceName = m_instance->text().toUtf8();
}

} // namespace morva
