/*
 * Runs the built morva-sign tool as a separate process and checks what it writes with the
 * program's own UpdateSignature code. One slot creates a key pair, signs two files for a version,
 * and verifies each signature against the right and wrong file, name, version and signature. The
 * other slot gives the tool arguments it must refuse and checks that it fails without leaving a
 * signature.
 */
#include "support/test_paths.h"
#include "update/update_signature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;
using morva::test::binaryDir;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The maintainers' tool and the program's check must agree on keys and signatures.
class TestMorvaSign : public QObject {
    Q_OBJECT

    int run(const QStringList& arguments, QByteArray* out = nullptr)
    {
        QProcess tool;
        tool.start(binaryDir() + QStringLiteral("/tools/morva-sign/morva-sign"), arguments);
        if (!tool.waitForFinished(30000))
            return -1;
        // Only standard output is returned; standard error is not read.
        if (out)
            *out = tool.readAllStandardOutput();
        // A crash or timeout counts as -1, so a check for != 0 catches it just as it catches an
        // error exit.
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

private Q_SLOTS:
    void keysAndSignaturesWorkWithTheCheck()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray out;
        QCOMPARE(run({"keygen", dir.path()}, &out), 0);
        const QByteArray publicText = readFile(dir.filePath("morva-update.pub"));
        // keygen prints the public key as an ini line: "UpdateKey=" followed by the exact text of
        // the .pub file.
        QCOMPARE(out, "UpdateKey=" + publicText);
        // The secret key must have no group or other read or write bits.
        QCOMPARE(QFile::permissions(dir.filePath("morva-update.key")) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // A second keygen must not replace the secret key.
        const QByteArray secret = readFile(dir.filePath("morva-update.key"));
        QVERIFY(run({"keygen", dir.path()}) != 0);
        QCOMPARE(readFile(dir.filePath("morva-update.key")), secret);

        // The zero byte checks that files are signed as raw bytes, not as text cut off at the
        // first zero.
        const QByteArray exe = QByteArrayLiteral("new executable \0 with a zero byte");
        for (const auto& [name, bytes] : {std::pair{"MORVA.exe", exe}, std::pair{"changes.txt", QByteArray("notes")}}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QCOMPARE(run({"sign", dir.filePath("morva-update.key"), "v1.2.8.0", dir.filePath("MORVA.exe"),
                      dir.filePath("changes.txt")}),
                 0);

        // Each signature binds its file's bytes to the file's name and to the version given.
        const auto key = UpdateSignature::decodeKey(publicText);
        QVERIFY(key.has_value());
        const QByteArray sig = readFile(dir.filePath("MORVA.exe.sig"));
        // A .sig file holds only the signature, exactly SignatureBytes long.
        QCOMPARE(sig.size(), UpdateSignature::SignatureBytes);
        QVERIFY(UpdateSignature::verify(exe, "MORVA.exe", "v1.2.8.0", sig, *key));
        const QByteArray notes = readFile(dir.filePath("changes.txt.sig"));
        QVERIFY(UpdateSignature::verify("notes", "changes.txt", "v1.2.8.0", notes, *key));
        // Changing the name, the version or the signature breaks verification, which shows each
        // one is bound into the signature.
        QVERIFY(!UpdateSignature::verify("notes", "MORVA.exe", "v1.2.8.0", notes, *key));
        QVERIFY(!UpdateSignature::verify(exe, "MORVA.exe", "v1.2.9.0", sig, *key));
        QVERIFY(!UpdateSignature::verify("notes", "changes.txt", "v1.2.8.0", sig, *key));
    }

    void refusesWhatItCannotDo()
    {
        QTemporaryDir dir;
        // No arguments, a missing folder and a missing key all make the tool fail.
        QVERIFY(run({}) != 0);
        QVERIFY(run({"keygen", dir.filePath("missing")}) != 0);
        QVERIFY(run({"sign", dir.filePath("no.key"), dir.filePath("x")}) != 0);
        QFile notKey(dir.filePath("not.key"));
        QVERIFY(notKey.open(QIODevice::WriteOnly));
        // A file whose content is not a key of the expected form makes signing fail.
        notKey.write("c2hvcnQ=\n");
        notKey.close();
        QVERIFY(run({"sign", dir.filePath("not.key"), "v1.2.8.0", dir.filePath("not.key")}) != 0);
        QVERIFY(!QFile::exists(dir.filePath("not.key.sig")));

        // The earlier form without a version, and versions the update list cannot carry, sign nothing.
        QCOMPARE(run({"keygen", dir.path()}), 0);
        const QString key = dir.filePath("morva-update.key");
        QFile file(dir.filePath("x.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // These are refused: no version, no leading "v", three parts instead of four, and a '|' in
        // the version.
        for (const QStringList& args : {QStringList{"sign", key, dir.filePath("x.txt")},
                                        QStringList{"sign", key, "1.2.8.0", dir.filePath("x.txt")},
                                        QStringList{"sign", key, "v1.2.8", dir.filePath("x.txt")},
                                        QStringList{"sign", key, "v1.2|8.0.0", dir.filePath("x.txt")}}) {
            QVERIFY(run(args) != 0);
            // Each refusal must leave no x.txt.sig behind.
            QVERIFY(!QFile::exists(dir.filePath("x.txt.sig")));
        }
    }
};

QTEST_GUILESS_MAIN(TestMorvaSign)
#include "tst_morva_sign.moc"
