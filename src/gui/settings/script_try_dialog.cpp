/*
 * Lets the user run a script against an event's variables through ScriptDryRun. prepare stores the
 * script text and selects the named event; every change of event calls fill, which builds the
 * variable rows from prefilled and puts them in an editable grid. prefilled starts from the
 * catalog's example values and, when the current server is valid, overwrites them with the
 * runner's built-ins for that server, its address and its first listed player. run reads the grid
 * back and shows ScriptDryRun's report.
 */
#include "gui/settings/script_try_dialog.h"

#include "automation/event_runner.h"
#include "automation/recording_script_host.h"
#include "automation/script_dry_run.h"
#include "automation/script_interpreter.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace morva {

namespace {

// Sets the example of each row with this name; a name absent from the table changes nothing, so an
// event without that variable never gains it.
void put(QList<ScriptVariable>& table, const QByteArray& name, const QByteArray& value)
{
    for (ScriptVariable& v : table)
        if (v.name == name)
            v.example = value;
}

// The first player of the last refresh, as "OnPlayerSpeak" would hand him over.
void firstPlayer(QList<ScriptVariable>& table, const Server& s)
{
    // Slots 1 to 32 are scanned; the first listed one fills the player variables and the scan
    // stops. With none listed, the examples stay.
    for (int e = 1; e <= 32; ++e) {
        if (!s.image().listed(e))
            continue;
        const auto& ip = s.image().PlayerIP[size_t(e)];
        // A player with no deaths gets a rate of 0 instead of a division by zero; 10 score and 4
        // deaths give "2.50".
        const double rate =
            s.image().PlayerDeaths[e] == 0 ? 0.0 : double(s.image().PlayerScore[e]) / double(s.image().PlayerDeaths[e]);
        put(table, "$PLAYER_NAME", s.image().PlayerName[e]);
        put(table, "$PLAYER_NUM", QByteArray::number(s.image().PlayerNum[e]));
        put(table, "$PLAYER_SCORE", QByteArray::number(s.image().PlayerScore[e]));
        put(table, "$PLAYER_DEATHS", QByteArray::number(s.image().PlayerDeaths[e]));
        put(table, "$PLAYER_RATE", QByteArray::number(rate, 'f', 2));
        put(table, "$PLAYER_PING", QByteArray::number(s.image().PlayerPing[e]));
        put(table, "$PLAYER_TEAM", QByteArray::number(s.image().PlayerTeam[e]));
        put(table, "$PLAYER_IP",
            QByteArray::number(ip[0]) + '.' + QByteArray::number(ip[1]) + '.' + QByteArray::number(ip[2]) + '.' +
                QByteArray::number(ip[3]));
        return;
    }
}

} // namespace

ScriptTryDialog::ScriptTryDialog(Engine& engine, QWidget* parent)
    : QDialog(parent)
    , m_engine(engine)
{
    setWindowTitle(tr("Try Script"));
    resize(640, 560);
    m_event = new QComboBox(this);
    m_event->setObjectName(QStringLiteral("TryEvent"));
    for (const QByteArray& name : ScriptCatalog::eventNames())
        m_event->addItem(QString::fromLatin1(name));
    m_values = new QTableWidget(0, 2, this);
    m_values->setObjectName(QStringLiteral("TryValues"));
    m_values->setHorizontalHeaderLabels({tr("Variable"), tr("Value")});
    m_values->horizontalHeader()->setStretchLastSection(true);
    m_values->verticalHeader()->hide();
    m_values->setColumnWidth(0, 160);
    m_result = new QPlainTextEdit(this);
    m_result->setObjectName(QStringLiteral("TryResult"));
    m_result->setReadOnly(true);
    m_result->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_result->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* runButton = new QPushButton(tr("Run"), this);
    runButton->setObjectName(QStringLiteral("TryRun"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto* eventRow = new QHBoxLayout;
    eventRow->addWidget(new QLabel(tr("Event:"), this));
    eventRow->addWidget(m_event, 1);
    eventRow->addWidget(runButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(eventRow);
    layout->addWidget(new QLabel(tr("Values (edit them to try other cases):"), this));
    layout->addWidget(m_values, 3);
    layout->addWidget(new QLabel(tr("What the script would do (nothing is sent):"), this));
    layout->addWidget(m_result, 2);
    layout->addWidget(buttons);

    connect(m_event, &QComboBox::currentIndexChanged, this, &ScriptTryDialog::fill);
    connect(runButton, &QPushButton::clicked, this, &ScriptTryDialog::run);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QList<ScriptVariable> ScriptTryDialog::prefilled(Engine& engine, const ScriptEventInfo& event)
{
    QList<QByteArray> names;
    QList<QByteArray> values;
    ScriptCatalog::exampleTable(event, {}, names, values);
    QList<ScriptVariable> table;
    // names and values are read in step, one row per name.
    for (qsizetype i = 0; i < names.size(); ++i)
        table.append({names.at(i), values.at(i)});

    const ServerTable& servers = engine.servers();
    const int server = servers.current();
    // Without a valid current server, the catalog examples are returned unchanged.
    if (!servers.valid(server))
        return table;
    // The built-ins exactly as a run on the selected tab would see them.
    RecordingScriptHost host;
    ScriptInterpreter interpreter(host);
    EventRunner runner(engine, interpreter);
    // The runner writes its table into the same two lists; only names already in the event's table
    // take its values.
    runner.buildTable({}, {}, server, names, values);
    for (qsizetype i = 0; i < names.size(); ++i)
        put(table, names.at(i), values.at(i));
    const Server& s = servers.at(server);
    // IRC events, whose names begin with "OnIRC", keep the example server address.
    const bool serverEvent = !event.name.startsWith("OnIRC");
    // An empty host also keeps the example address.
    if (serverEvent && !s.connection().host().isEmpty()) {
        put(table, "$SERVER_IP", s.connection().host());
        put(table, "$SERVER_PORT", QByteArray::number(s.connection().port()));
    }
    firstPlayer(table, s);
    return table;
}

void ScriptTryDialog::prepare(const QByteArray& script, const QByteArray& event)
{
    m_script = script;
    m_result->clear();
    const int index = m_event->findText(QString::fromLatin1(event), Qt::MatchFixedString);
    // setCurrentIndex raises currentIndexChanged, which calls fill; for an unknown or already
    // chosen event fill is called directly, so the rows are rebuilt every time.
    if (index >= 0 && index != m_event->currentIndex())
        m_event->setCurrentIndex(index); // fills
    else
        fill();
}

void ScriptTryDialog::fill()
{
    // An event the catalog does not know leaves the table empty.
    const ScriptEventInfo* event = ScriptCatalog::event(m_event->currentText().toLatin1());
    m_values->setRowCount(0);
    if (!event)
        return;
    const QList<ScriptVariable> table = prefilled(m_engine, *event);
    m_values->setRowCount(int(table.size()));
    for (int row = 0; row < table.size(); ++row) {
        auto* name = new QTableWidgetItem(QString::fromLatin1(table.at(row).name));
        // Names are read-only; only the values can be edited.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        m_values->setItem(row, 0, name);
        m_values->setItem(row, 1, new QTableWidgetItem(fromServer(table.at(row).example)));
    }
    // Earlier results belong to earlier values, so they are cleared.
    m_result->clear();
}

void ScriptTryDialog::run()
{
    QList<QByteArray> names;
    QList<QByteArray> values;
    for (int row = 0; row < m_values->rowCount(); ++row) {
        // Names as Latin-1 and values through toServer, the reverse of how fill put them in.
        names.append(m_values->item(row, 0)->text().toLatin1());
        values.append(toServer(m_values->item(row, 1)->text()));
    }
    // The dry run also receives the current server's index.
    const ScriptDryRunResult result = ScriptDryRun::run(m_script, names, values, m_engine.servers().current());
    m_result->setPlainText(fromServer(ScriptDryRun::report(result)));
}

} // namespace morva
