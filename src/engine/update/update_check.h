#pragma once

#include "update/update_result.h"
#include "version.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace morva {

class Clock;
class Prompter;
class UpdateLink;
struct TConfigGlobal;

// The update check the window owns ("check updates now" and the start-up check). One check at a
// time runs on a worker thread; its question and messages go through the Prompter on this object's
// thread, and finished() always follows start() once the check has ended.
class UpdateCheck final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateCheck)
public:
    static constexpr const char* OwnVersion = version::Update;

    // executablePath: the running program; its folder receives the downloaded files and its own
    // file is moved aside as "_old" when a new one arrives.
    UpdateCheck(TConfigGlobal& config, Clock& clock, Prompter& prompter, QString executablePath,
                QObject* parent = nullptr);
    // Abandons a running check (a download in progress ends at once) and waits for the worker.
    ~UpdateCheck() override;

    // Starts a check with the configured UpdateServer and UpdateKey and sets LastUpdate to today;
    // while one runs, tells the user so instead.
    void start();
    // "check updates now": as start(), but first tells the user when "UpdateServer" or "UpdateKey" is
    // not set, naming the settings to fill (the start-up check stays silent about it).
    void checkNow();
    // True from start() until finished() (the window refuses to close meanwhile).
    bool isRunning() const { return m_running; }
    // The worker stops at once, a download in progress included, and installs nothing.
    void requestStop();

    const QString& executablePath() const { return m_executablePath; }
    // Tests shorten the wait for a server that never answers.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    // Tests lower the bounds of one file and of one update, so a few small files pass them.
    void setSizeLimits(qint64 file, qint64 total)
    {
        m_fileLimit = file;
        m_totalLimit = total;
    }

    // Starts the program again from its own executable, with no arguments.
    static bool startProgram(const QString& executablePath);

Q_SIGNALS:
    // One line for the console: the list offered an older release than ours, which is not installed.
    void note(const QByteArray& text);
    // A download's progress; total is -1 while unknown.
    void progress(const QByteArray& fileName, qint64 received, qint64 total);
    // The user chose to restart now: the window saves the configuration, calls startProgram() and
    // ends the program at once, without its other closing steps.
    void restartRequested(const QString& executablePath);
    // The check has ended and its messages have been shown; a new one may start.
    void finished(const morva::UpdateResult& result);

private:
    TConfigGlobal& m_config;
    Clock& m_clock;
    Prompter& m_prompter;
    QString m_executablePath;
    int m_transferTimeoutMs = 30000;
    qint64 m_fileLimit;
    qint64 m_totalLimit;
    bool m_running = false;
    std::shared_ptr<UpdateLink> m_link;
    std::unique_ptr<QThread> m_thread;

    void onWorkerEnded();
    void complete(const UpdateResult& result);
};

} // namespace morva
