#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <csignal>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

// Simulated servers for the load programs. They stand in for machines elsewhere: shared as evenly as
// can be among a few soldat-sim processes (each serving many ports), at a lower priority, so that on
// a small machine their event loops do not take the program's time.
struct SimServers {
    QString program; // the soldat-sim executable
    int servers = 1;
    int processes = 1;
    int rate = 0;  // numbered load lines a second, per server
    int flood = 0; // KiB a second of text without CR LF, per server
    int nice = 10;
    bool demo = false; // a lively game on every server as well
    int startMs = 20000;

    // Starts them all from one shell, so the caller watches a single child (a QProcess each would add
    // pipes and process handles to every poll); the shell ends them when it is terminated, and when
    // the caller dies. Returns the ports in use, or fewer than `servers` when they did not all start.
    std::vector<quint16> start(QProcess& shell) const
    {
        const int count = std::clamp(processes, 1, std::max(1, servers));
        QString starts;
        for (int p = 0; p < count; ++p) {
            const int n = servers / count + (p < servers % count ? 1 : 0);
            starts += QStringLiteral("\"$0\" --port 0 --password secret --rate %1 --flood %4 --servers %2%3 & "
                                     "pids=\"$pids $!\"; ")
                          .arg(rate)
                          .arg(n)
                          .arg(demo ? QStringLiteral(" --demo --seed %1").arg(p * 1000) : QString())
                          .arg(flood);
        }
        shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        shell.setChildProcessModifier([level = nice] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            [[maybe_unused]] const int n = ::nice(level);
        });
        const QString script =
            QStringLiteral("trap 'kill $pids 2>/dev/null; wait; exit 0' TERM INT; pids=; %1wait").arg(starts);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, program});
        std::vector<quint16> ports;
        QDeadlineTimer deadline(startMs);
        while (int(ports.size()) < servers) {
            if (!shell.canReadLine() && !shell.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                break;
            while (shell.canReadLine()) {
                const QByteArray line = shell.readLine().trimmed();
                if (line.startsWith("soldat-sim listening on"))
                    ports.push_back(quint16(line.mid(line.lastIndexOf(':') + 1).toUInt()));
            }
        }
        return ports;
    }
};
