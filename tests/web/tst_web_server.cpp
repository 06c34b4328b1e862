// The console's HTTP server on loopback: the bounds on headers, bodies, connections and idle time,
// the security headers, the pages, TLS with a certificate made here, and where it refuses to listen.
#include "web_fixture.h"

#include "support/test_certificates.h"
#include "web/web_api.h"

#include <QSslSocket>
#include <QTcpServer>

using namespace morva;
using morva::test::rawExchange;
using morva::test::WebClient;

// One fixture is shared by every test function and several of them stop and restart its console
// with other settings, so order matters: QTest runs these slots in declaration order, the 503 test
// leaves the connection cap at 256 for the rest, and the idle test restores the default limits
// before it returns.
class TestWebServer : public QObject {
    Q_OBJECT
private:
    // Built in initTestCase and dropped in cleanupTestCase; it holds the engine, the console under
    // test and the account "vic".
    std::unique_ptr<test::WebFixture> m;

    // Cuts the answer at its first CRLF, so "HTTP/1.1 431 ...\r\nX-Frame-Options..." gives
    // "HTTP/1.1 431 ..."; with no CRLF indexOf yields -1 and left(-1) returns the whole answer.
    static QByteArray statusLine(const QByteArray& answer) { return answer.left(answer.indexOf("\r\n")); }

private Q_SLOTS:
    void initTestCase()
    {
        m = std::make_unique<test::WebFixture>();
        QVERIFY(m->addUser(QStringLiteral("vic"), WebRole::Viewer));
        QCOMPARE(m->start(), QString());
        QVERIFY(m->web->port() != 0);
        QCOMPARE(m->web->url(), QStringLiteral("http://127.0.0.1:%1/").arg(m->web->port()));
    }

    void cleanupTestCase() { m.reset(); }

    // Each row crosses one bound; 17 KiB and 65 KiB sit just above the 16 KiB and 64 KiB passed as
    // the first two limits in anIdleConnectionIsClosed.
    void requestsPastABoundGetTheirErrorAndNothingElse_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        const QByteArray login = "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        const QByteArray body = "{\"user\":\"vic\",\"password\":\"correct horse battery\"}";
        QTest::newRow("a 17 KiB header block")
            << QByteArray("GET /api/me HTTP/1.1\r\nHost: x\r\nX-Pad: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n")
            << QByteArray("HTTP/1.1 431");
        // With no blank line ending the block, the refusal can only come from counting bytes as
        // they arrive, not from parsing a finished header block.
        QTest::newRow("a 17 KiB header block without its end")
            << QByteArray("GET /api/me HTTP/1.1\r\nX-Pad: " + QByteArray(17 * 1024, 'a')) << QByteArray("HTTP/1.1 431");
        // Only the short body follows, so the 413 must be decided from the announced length alone,
        // before any body is read.
        QTest::newRow("a 65 KiB body announced")
            << QByteArray(login + "Content-Length: " + QByteArray::number(65 * 1024) + "\r\n\r\n" + body)
            << QByteArray("HTTP/1.1 413");
        // The chunk size is the body length in hex: 49 bytes gives "31". The body is small, yet
        // chunked encoding is refused as 411 because it carries no length.
        QTest::newRow("a chunked body") << QByteArray(login + "Transfer-Encoding: chunked\r\n\r\n" +
                                                      QByteArray::number(body.size(), 16) + "\r\n" + body +
                                                      "\r\n0\r\n\r\n")
                                        << QByteArray("HTTP/1.1 411");
        // The login fields are sent, but a negative length must be refused before the body is ever
        // read.
        QTest::newRow("a bad length") << QByteArray(login + "Content-Length: -5\r\n\r\n") << QByteArray("HTTP/1.1 400");
    }

    void requestsPastABoundGetTheirErrorAndNothingElse()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        // Counted before the exchange, so a login that slipped through would show up as one more
        // session.
        const int sessions = m->web->api()->sessions().count();
        const QByteArray answer = rawExchange(m->web->port(), request);
        // Only the first 12 characters are compared, so the reason phrase after the code is not
        // pinned.
        QCOMPARE(statusLine(answer).left(12), status);
        // The error is answered by the guard, with the same headers as every answer.
        QVERIFY(answer.contains("X-Frame-Options: DENY"));
        QVERIFY(answer.contains("Content-Security-Policy: default-src 'self'"));
        // Nothing happened: no login went through, the connection closed (rawExchange waited for it).
        QCOMPARE(m->web->api()->sessions().count(), sessions);
        // Polled, because the console may notice the close after rawExchange has already returned.
        QTRY_COMPARE_WITH_TIMEOUT(m->web->openConnections(), 0, 5000);
    }

    void aBodyWithinTheBoundPasses()
    {
        // About 61.5 KiB in all (61440 bytes of padding plus the fields), under the body bound;
        // the extra "pad" field does not stop the login.
        const QByteArray body =
            "{\"user\":\"vic\",\"password\":\"correct horse battery\",\"pad\":\"" + QByteArray(60 * 1024, 'p') + "\"}";
        // Connection: close lets rawExchange return as soon as the server closes instead of
        // waiting out its bound.
        const QByteArray answer =
            rawExchange(m->web->port(), "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                        "Connection: close\r\nContent-Length: " +
                                            QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 200 OK"));
    }

    void aLaterRequestPastABoundEndsAKeptConnection()
    {
        // The HTTP server has this connection by then: the guard takes it back for the refusal.
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m->web->port());
        QVERIFY(s.waitForConnected(5000));
        s.write("GET /api/me HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray got;
        // The first request leaves the connection open, so the wait ends on the JSON error body
        // rather than on a close.
        QVERIFY(QTest::qWaitFor(
            [&] {
                got += s.readAll();
                return got.contains("\"error\"");
            },
            10000));
        QCOMPARE(statusLine(got), QByteArray("HTTP/1.1 401 Unauthorized"));
        // Cleared so the refusal's status line is the first thing in the buffer.
        got.clear();
        s.write(
            "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 70000\r\n\r\n");
        QVERIFY(QTest::qWaitFor(
            [&] {
                got += s.readAll();
                return s.state() == QAbstractSocket::UnconnectedState;
            },
            10000));
        // Bytes that arrived together with the close are read after the wait ends.
        got += s.readAll();
        QCOMPARE(statusLine(got), QByteArray("HTTP/1.1 413 Payload Too Large"));
        // Skipping the first status line, no second "HTTP/1.1" may appear: the oversized request
        // got only the 413 and no answer from the API.
        QVERIFY(!got.mid(12).contains("HTTP/1.1"));
    }

    void aRequestInPiecesIsFollowedAcrossThem()
    {
        // Header blocks and bodies arrive in pieces from a slow client, before and after the HTTP
        // server has the connection; the guard counts each byte once.
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m->web->port());
        QVERIFY(s.waitForConnected(5000));
        QByteArray got;
        auto answered = [&](const QByteArray& marker) {
            return QTest::qWaitFor(
                [&] {
                    got += s.readAll();
                    return got.contains(marker);
                },
                20000);
        };
        const QByteArray body = "{\"user\":\"vic\",\"password\":\"correct horse battery\"}";
        // The cuts fall inside the path, inside a header value, between the CR and LF that end a
        // header, and 10 bytes into the body.
        const QList<QByteArray> pieces{"POST /api/lo", "gin HTTP/1.1\r\nHost: x\r\nContent-Type: applic",
                                       "ation/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r",
                                       "\n\r\n" + body.left(10), body.mid(10)};
        for (const QByteArray& piece : pieces) {
            s.write(piece);
            QVERIFY(s.waitForBytesWritten(5000));
            // In the kernel now: one turn of the event loop lets the console read this piece alone.
            QCoreApplication::processEvents();
        }
        // The login answer carries a "csrf" field, which marks the whole answer as read.
        QVERIFY(answered("\"csrf\""));
        QCOMPARE(statusLine(got), QByteArray("HTTP/1.1 200 OK"));
        // The same connection, a second request in pieces, and then one past the bound.
        got.clear();
        // This cut falls inside the request line itself.
        s.write("GET /api/m");
        QVERIFY(s.waitForBytesWritten(5000));
        QCoreApplication::processEvents();
        s.write("e HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(answered("\"error\""));
        QCOMPARE(statusLine(got), QByteArray("HTTP/1.1 401 Unauthorized"));
        got.clear();
        // Neither piece is over the header bound on its own (10 KiB, then 7 KiB), but together
        // they exceed 17 KiB, so a 431 shows the guard adds pieces up.
        s.write("GET /api/me HTTP/1.1\r\nX-Pad: " + QByteArray(10 * 1024, 'a'));
        QVERIFY(s.waitForBytesWritten(5000));
        QCoreApplication::processEvents();
        s.write(QByteArray(7 * 1024, 'a') + "\r\n\r\n");
        QVERIFY(answered("\"error\""));
        QCOMPARE(statusLine(got).left(12), QByteArray("HTTP/1.1 431"));
    }

    void theConnectionAfterTheLastGetsA503()
    {
        // The cap applies only after a restart, so the console is stopped, given the new cap and
        // started again.
        m->web->stop();
        m->web->setMaxConnections(256);
        QCOMPARE(m->start(), QString());
        std::vector<std::unique_ptr<QTcpSocket>> open;
        // Connected with the event loop running: the console accepts on this thread.
        for (int i = 0; i < 256; ++i) {
            open.push_back(std::make_unique<QTcpSocket>());
            open.back()->connectToHost(QStringLiteral("127.0.0.1"), m->web->port());
            // Waiting after each connect runs the event loop so the console accepts, and keeps the
            // count exact at each step.
            QTRY_COMPARE_WITH_TIMEOUT(m->web->openConnections(), i + 1, 10000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m->web->openConnections(), 256, 10000);
        const QByteArray refused = rawExchange(m->web->port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        // The 257th connection is still answered, with a 503, rather than left hanging.
        QCOMPARE(statusLine(refused), QByteArray("HTTP/1.1 503 Service Unavailable"));
        // The refused connection is not counted among the open ones.
        QCOMPARE(m->web->openConnections(), 256);
        // One closed, one more is taken.
        open.pop_back();
        QTRY_COMPARE_WITH_TIMEOUT(m->web->openConnections(), 255, 10000);
        const QByteArray taken =
            rawExchange(m->web->port(), "GET /api/me HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // A 401 means the request reached the API, so the freed slot was really given to a new
        // connection.
        QCOMPARE(statusLine(taken), QByteArray("HTTP/1.1 401 Unauthorized"));
    }

    void anIdleConnectionIsClosed()
    {
        m->web->stop();
        m->web->setLimits({16 * 1024, 64 * 1024, 300});
        QCOMPARE(m->start(), QString());
        // Two cases: a connection that never sends anything, and one left partway through a header
        // block; writing the empty array sends nothing.
        for (const QByteArray& sent : {QByteArray(), QByteArray("GET /api/me HTTP/1.1\r\n")}) {
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), m->web->port());
            QVERIFY(s.waitForConnected(5000));
            s.write(sent);
            // The spy is set up before control returns to the event loop, so a disconnect cannot
            // be missed.
            QSignalSpy closed(&s, &QTcpSocket::disconnected);
            QVERIFY(closed.wait(10000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m->web->openConnections(), 0, 5000);
        m->web->stop();
        // Empty limits bring back the defaults, so later tests see the normal bounds again.
        m->web->setLimits({});
        QCOMPARE(m->start(), QString());
    }

    void everyAnswerCarriesTheSecurityHeaders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("api");
        QTest::newRow("a missing page") << "/nothing.html" << 404 << false;
        // An attempt to leave the page directory gets the same 404 as a missing page.
        QTest::newRow("a path out of the pages") << "/../main.cpp" << 404 << false;
        QTest::newRow("an api call without a session") << "/api/me" << 401 << true;
        // Without a session an unknown API path gets 401, not 404.
        QTest::newRow("an unknown api call") << "/api/nothing" << 401 << true;
    }

    void everyAnswerCarriesTheSecurityHeaders()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, api);
        // A fresh client has no cookie, so no answer here comes from a session.
        const auto a = m->client().get(path);
        QCOMPARE(a.status, status);
        QCOMPARE(a.header("Content-Security-Policy"),
                 QByteArray("default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                            "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"));
        QCOMPARE(a.header("X-Frame-Options"), QByteArray("DENY"));
        QCOMPARE(a.header("X-Content-Type-Options"), QByteArray("nosniff"));
        QCOMPARE(a.header("Referrer-Policy"), QByteArray("no-referrer"));
        // header() returns an empty array when the header is absent, so page answers must not
        // carry Cache-Control at all.
        QCOMPARE(a.header("Cache-Control"), api ? QByteArray("no-store") : QByteArray());
    }

    void thePagesAreServedFromTheResources()
    {
        // Skipped when the pages are not compiled into the resources.
        if (!QFile::exists(QStringLiteral(":/web/index.html")))
            QSKIP("the pages are not in this build");
        const auto index = m->client().get(QStringLiteral("/"));
        QCOMPARE(index.status, 200);
        QCOMPARE(index.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        QFile f(QStringLiteral(":/web/index.html"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The page must match the resource byte for byte.
        QCOMPARE(index.body, f.readAll());
        if (QFile::exists(QStringLiteral(":/web/app.js")))
            QCOMPARE(m->client().get(QStringLiteral("/app.js")).header("Content-Type"),
                     QByteArray("text/javascript; charset=utf-8"));
    }

    void withoutTlsOnlyALoopbackAddressIsServed_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("served");
        QTest::newRow("every address") << QByteArray("0.0.0.0") << false;
        QTest::newRow("a LAN address") << QByteArray("192.168.1.10") << false;
        QTest::newRow("every IPv6 address") << QByteArray("::") << false;
        QTest::newRow("not an address") << QByteArray("example.org") << false;
        QTest::newRow("127.0.0.1") << QByteArray("127.0.0.1") << true;
        QTest::newRow("localhost") << QByteArray("localhost") << true;
    }

    void withoutTlsOnlyALoopbackAddressIsServed()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, served);
        // A second console on the shared engine, separate from the fixture's, destroyed when this
        // function returns.
        WebConsole web(*m->f.engine);
        TWebConfig config;
        config.Address = address;
        config.Port = 0;
        const QString problem = web.start(config);
        QCOMPARE(problem.isEmpty(), served);
        QCOMPARE(web.isListening(), served);
        // A name that is not an address fails for another reason, so only the address rows have
        // their message checked.
        if (!served && address != "example.org") {
            QVERIFY2(problem.contains(QLatin1String("without TLS")), qPrintable(problem));
            QVERIFY(problem.contains(QLatin1String("CertFile")));
        }
    }

    void aPortInUseIsSaid()
    {
        // Holding a loopback port open keeps it busy while the console tries to listen on it.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        WebConsole web(*m->f.engine);
        TWebConfig config;
        config.Port = taken.serverPort();
        const QString problem = web.start(config);
        QVERIFY2(problem.contains(QString::number(taken.serverPort())), qPrintable(problem));
        QVERIFY(!web.isListening());
    }

    void tls()
    {
        if (!test::TestCertificates::available())
            QSKIP("no openssl command");
        test::TestCertificates certs;
        const auto pair = certs.issue(QStringLiteral("web"), QStringLiteral("127.0.0.1"), true);
        QVERIFY2(pair, qPrintable(certs.errorString()));
        WebConsole web(*m->f.engine);
        TWebConfig config;
        config.Port = 0;
        config.CertFile = pair->cert.toLocal8Bit();
        config.KeyFile = QByteArray("/nonexistent/key.pem");
        // The error names the missing key file.
        QVERIFY(web.start(config).contains(QLatin1String("/nonexistent/key.pem")));
        config.KeyFile = pair->key.toLocal8Bit();
        // With TLS any address may be served; the loopback one keeps the test local.
        QCOMPARE(web.start(config), QString());
        QVERIFY(web.tls());
        QVERIFY(web.url().startsWith(QLatin1String("https://")));

        WebClient c(QStringLiteral("https://127.0.0.1:%1").arg(web.port()));
        // The password is the fixture's, given to "vic" in initTestCase.
        const auto a = c.login(QStringLiteral("vic"), QString::fromLatin1(test::WebFixture::Password));
        QCOMPARE(a.status, 200);
        // Over TLS the session cookie is marked Secure.
        QVERIFY(a.header("Set-Cookie").contains("; Secure"));
        QCOMPARE(c.get(QStringLiteral("/api/me")).status, 200);
        // Plain HTTP on the TLS port gets nothing.
        const QByteArray plain = rawExchange(web.port(), "GET /api/me HTTP/1.1\r\nHost: x\r\n\r\n", 10000);
        // The wait is capped at 10 s, so a server that stays silent still ends the exchange.
        QVERIFY(!plain.startsWith("HTTP/1.1"));
        // The bounds hold inside TLS too.
        QSslSocket s;
        // The certificate was issued by the test itself, so the socket does not verify it.
        s.setPeerVerifyMode(QSslSocket::VerifyNone);
        QSignalSpy encrypted(&s, &QSslSocket::encrypted);
        s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), web.port());
        QVERIFY(encrypted.wait(10000));
        s.write("GET /api/me HTTP/1.1\r\nX-Pad: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n");
        QByteArray got;
        QVERIFY(QTest::qWaitFor(
            [&] {
                got += s.readAll();
                // The end of the header block is enough, since only the status line is checked.
                return got.contains("\r\n\r\n");
            },
            10000));
        QCOMPARE(statusLine(got).left(12), QByteArray("HTTP/1.1 431"));
    }
};

// QTEST_MAIN creates the application that drives the event loop these tests spin.
QTEST_MAIN(TestWebServer)
#include "tst_web_server.moc"
