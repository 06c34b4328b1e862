/*
 * Builds the setting each update test runs in: a temporary program folder holding an executable
 * with known bytes, a local HTTP server whose files and signatures the tests choose, and an
 * UpdateCheck that reads from that server and trusts the public half of a fresh key pair. setUp
 * must run before each test and tearDown after it. publish, line and setList fill the server, so a
 * test describes a release as data. runCheck starts the check and waits up to 20 s for its
 * finished signal; if none comes, it returns an empty result.
 */
#pragma once

#include "config/config_global.h"
#include "core/virtual_time.h"
#include "support/http_test_server.h"
#include "support/recording_prompter.h"
#include "update/update_check.h"
#include "update/update_signature.h"
#include "update/update_staging.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include <memory>

namespace morva::test {

// The texts the prompter records, which the tests compare byte for byte with what the check showed
// or asked.
inline const QByteArray UpToDateText = "Your version is up-to-date.";
inline const QByteArray AskText = "New Version of MORVA available! Do you wish to download updates?";
inline const QByteArray RestartText = "Update finished, and MORVA needs a restart. Do you wish to restart now?";
inline const QByteArray FinishedText =
    "Update finished! If you wish, you can restart MORVA to make sure the changes apply.";

inline QByteArray refusedText(const QByteArray& name)
{
    return "The update file " + name +
           " is not signed for the name and version in the update list. Nothing was installed.";
}

// Each instance makes its own libsodium signing pair, so two instances never share a key, and
// otherKeys can sign files that the check must refuse.
struct UpdateKeyPair {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
    UpdateKeyPair()
    {
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    // What the program accepts: the bytes bound to the list's name and version.
    QByteArray sign(const QByteArray& data, const QByteArray& name, const QByteArray& version) const
    {
        return UpdateSignature::sign(data, name, version, secretKey);
    }
    // What earlier releases published: the bytes alone.
    QByteArray signBytesOnly(const QByteArray& data) const
    {
        // A detached signature is exactly crypto_sign_BYTES long and does not carry the message
        // with it.
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()), quint64(data.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return sig;
    }
};

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>" rather than as empty bytes, so it never
    // passes for an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // On failure QVERIFY records it and returns from this helper only; the caller goes on.
    // Truncate makes a shorter write replace all of the old content.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A program folder holding "MORVA.exe", a local update server signing with a fresh key, and the
// check that reads from it, its questions answered by a recording prompter.
struct UpdateFixture {
    UpdateKeyPair keys;
    UpdateKeyPair otherKeys;
    std::unique_ptr<QTemporaryDir> tmp;
    QString installDir;
    QString exe;
    std::unique_ptr<HttpTestServer> server;
    TConfigGlobal config;
    VirtualTime time;
    RecordingPrompter prompter;
    std::unique_ptr<UpdateCheck> check;

    void setUp()
    {
        // sodium_init returns 0 on the first call, 1 when it has already run and -1 on failure, so
        // ">= 0" lets every test call it.
        QVERIFY(sodium_init() >= 0);
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        installDir = tmp->filePath("install");
        QVERIFY(QDir().mkpath(installDir));
        exe = installed("MORVA.exe");
        writeFile(exe, "old executable");
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        server = std::make_unique<HttpTestServer>();
        QVERIFY(server->listen());
        config = TConfigGlobal();
        config.UpdateServer = server->baseUrl() + "/";
        // The check trusts only this public key, so anything signed by otherKeys fails to verify.
        config.UpdateKey = keys.publicKey.toBase64();
        config.LastUpdate = QDate(2020, 1, 1);
        prompter.clear();
        prompter.answers.clear();
        check = std::make_unique<UpdateCheck>(config, time, prompter, exe);
    }

    void tearDown()
    {
        // The check goes first, then the server it reads from, then the folder that holds its
        // executable.
        check.reset();
        server.reset();
        tmp.reset();
    }

    // A file the server offers, with its signature for this version beside it.
    void publish(const QByteArray& name, const QByteArray& bytes, const QByteArray& version)
    {
        // The signature sits at the file's path plus ".sig" and is bound to the name and version,
        // so listing the file under another version makes it fail.
        server->files.insert("/files/" + name, bytes);
        server->files.insert("/files/" + name + ".sig", keys.sign(bytes, name, version));
    }
    QByteArray line(const QByteArray& version, const QByteArray& name) const
    {
        return version + "|" + server->baseUrl() + "/files/" + name + "^";
    }
    // Each line ends in CRLF, the last one included: two lines give "L1\r\nL2\r\n".
    void setList(const QList<QByteArray>& lines) { server->files.insert("/update.dat", lines.join("\r\n") + "\r\n"); }

    UpdateResult runCheck()
    {
        QSignalSpy finished(check.get(), &UpdateCheck::finished);
        check->start();
        // QVERIFY returns from the function it is in, and it can only do that from a void
        // function. The lambda gives it one. On failure only the lambda returns, and the isEmpty
        // test below then ends the helper.
        [&] { QVERIFY(finished.wait(20000)); }();
        if (finished.isEmpty())
            return {};
        [&] { QVERIFY(!check->isRunning()); }();
        return finished.first().first().value<UpdateResult>();
    }
    QString installed(const QString& name) const { return installDir + "/" + name; }
    QList<QByteArray> filesFetched() const
    {
        QList<QByteArray> out;
        // Every request but the update list itself, so an empty result means no file or signature
        // was fetched.
        for (const QByteArray& r : server->requests)
            if (r != "/update.dat")
                out.append(r);
        return out;
    }
    // Staging files in the program's folder.
    QStringList staged() const
    {
        // Hidden is included so that staging names which the platform treats as hidden are still
        // counted.
        return QDir(installDir)
            .entryList({QString::fromLatin1(UpdateStaging::Prefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    }
};

} // namespace morva::test
