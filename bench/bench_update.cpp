// Memory of an update download: a local HTTP server offers N files of M MB each (the same bytes,
// signed under N names), the update check downloads and installs them into a temporary program
// folder, and the program's peak resident memory is reported before and after the check. Files are
// staged on the disk as they arrive, so the peak should not grow with N.
//
//   bench_update [--files 20] [--mb 20]
#include "config/config_global.h"
#include "core/prompter.h"
#include "core/virtual_time.h"
#include "update/update_check.h"
#include "update/update_signature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sodium.h>
#include <sys/resource.h>

#include <cstdio>

using namespace morva;

namespace {

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Answers Yes to the download question and No to the restart.
class YesPrompter final : public Prompter {
public:
    void message(Kind, const QByteArray& text, const QByteArray&) override
    {
        std::printf("  message: %s\n", text.constData());
    }
    bool yesNo(const QByteArray& text, const QByteArray&) override { return text.startsWith("New Version"); }
    std::optional<QByteArray> input(const QByteArray&, const QByteArray&, const QByteArray&) override { return {}; }
};

// Serves paths from a map over HTTP/1.0; the file bodies share one buffer.
class UpdateServer final : public QObject {
public:
    QHash<QByteArray, QByteArray> files;
    QTcpServer tcp;

    UpdateServer()
    {
        connect(&tcp, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = tcp.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->peek(64 * 1024);
                    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    const QByteArray path = head.left(head.indexOf("\r\n")).split(' ').value(1);
                    const QByteArray body = files.value(path);
                    socket->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
                    socket->write(body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"files", "Number of files in the update list.", "N", "20"});
    parser.addOption({"mb", "Size of each file in MB.", "M", "20"});
    parser.process(app);
    const int files = parser.value("files").toInt();
    const qint64 bytes = parser.value("mb").toLongLong() << 20;
    if (sodium_init() < 0 || files <= 0 || bytes <= 0)
        return 2;

    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                        reinterpret_cast<unsigned char*>(secretKey.data()));

    UpdateServer server;
    if (!server.tcp.listen(QHostAddress::LocalHost, 0))
        return 1;
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.tcp.serverPort());
    const QByteArray body(bytes, 'x');
    QByteArray list;
    for (int i = 0; i < files; ++i) {
        const QByteArray name = "file" + QByteArray::number(i) + ".dat";
        server.files.insert("/" + name, body);
        server.files.insert("/" + name + ".sig", UpdateSignature::sign(body, name, "v9.0.0.0", secretKey));
        list += "v9.0.0.0|" + base + "/" + name + "^\r\n";
    }
    server.files.insert("/update.dat", list);

    QTemporaryDir folder;
    TConfigGlobal config;
    config.UpdateServer = base;
    config.UpdateKey = publicKey.toBase64();
    VirtualTime time;
    YesPrompter prompter;
    UpdateCheck check(config, time, prompter, folder.filePath("morva"));
    check.setTransferTimeout(120000);

    const long before = peakRssMb();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    UpdateResult result;
    QObject::connect(&check, &UpdateCheck::finished, &loop, [&](const UpdateResult& r) {
        result = r;
        loop.quit();
    });
    check.start();
    loop.exec();
    std::printf("%d files of %lld MB: %lld installed in %.1f s; peak RSS %ld MB before the check, %ld MB after "
                "(the server's one copy of the file included)\n",
                files, bytes >> 20, qint64(result.installed.size()), double(clock.elapsed()) / 1000, before,
                peakRssMb());
    return result.installed.size() == files ? 0 : 1;
}
