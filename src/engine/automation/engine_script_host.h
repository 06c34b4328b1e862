#pragma once

#include "automation/script_host.h"

#include <QSet>

namespace morva {

class AdminAlert;
class EngineCore;

// Script statements carried out on the engine: its servers, consoles, flags, IRC seams and files.
class EngineScriptHost final : public ScriptHost {
public:
    EngineScriptHost(EngineCore& engine, AdminAlert& alert);

    void ircMessage(const QByteArray& text) override;
    void adminAlert(int server, const QByteArray& text) override;
    void addTimer(int server, const QByteArray& name, const QByteArray& scriptFile, int loop, int intervalMs) override;
    void ircToggle() override;
    void hideNextLine() override;
    void hideNextLog() override;
    void clearConsole(int server) override;
    void write(int server, const QByteArray& text) override;
    bool appendToFile(const QByteArray& name, const QByteArray& line) override;
    bool sendCommand(int server, const QByteArray& line) override;
    void lineSkipped(int server, const QByteArray& scriptLine) override;

private:
    EngineCore& m_engine;
    AdminAlert& m_alert;
    QSet<QByteArray> m_skippedLines; // each is reported once
};

} // namespace morva
