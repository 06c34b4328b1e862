#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslError>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace morva::test {

// One browser's worth of HTTP against the console: its own cookie jar and, once logged in, the CSRF
// token it sends with every call that changes something.
struct WebClient {
    struct Answer {
        int status = 0;
        QByteArray body;
        QJsonDocument json;
        QList<QNetworkReply::RawHeaderPair> headers;
        QByteArray header(const QByteArray& name) const
        {
            for (const auto& h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            return QByteArray();
        }
        QJsonObject object() const { return json.object(); }
    };

    QString base; // "http://127.0.0.1:PORT"
    std::unique_ptr<QNetworkAccessManager> nam = std::make_unique<QNetworkAccessManager>();
    QByteArray csrf;
    QByteArray bearer;
    bool sendCsrf = true;

    explicit WebClient(QString baseUrl)
        : base(std::move(baseUrl))
    {
        // The test's own certificate: a TLS test accepts it, nothing else is trusted here.
        QObject::connect(nam.get(), &QNetworkAccessManager::sslErrors, nam.get(),
                         [](QNetworkReply* r, const QList<QSslError>&) { r->ignoreSslErrors(); });
    }

    Answer call(const QByteArray& method, const QString& path, const QByteArray& body = QByteArray(),
                const QList<QPair<QByteArray, QByteArray>>& extra = {})
    {
        QNetworkRequest request(QUrl(base + path));
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (sendCsrf && !csrf.isEmpty())
            request.setRawHeader("X-CSRF-Token", csrf);
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer);
        for (const auto& h : extra)
            request.setRawHeader(h.first, h.second);
        QNetworkReply* reply = nam->sendCustomRequest(request, method, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(60000);
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.json = QJsonDocument::fromJson(a.body);
        a.headers = reply->rawHeaderPairs();
        reply->deleteLater();
        return a;
    }
    Answer get(const QString& path) { return call("GET", path); }
    Answer post(const QString& path, const QJsonObject& body)
    {
        return call("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    Answer login(const QString& user, const QString& password, const QString& totp = QString())
    {
        QJsonObject body{{"user", user}, {"password", password}};
        if (!totp.isEmpty())
            body.insert(QStringLiteral("totp"), totp);
        const Answer a = post(QStringLiteral("/api/login"), body);
        if (a.status == 200)
            csrf = a.object().value(QLatin1String("csrf")).toString().toLatin1();
        return a;
    }

    // The session cookie as the jar holds it, for a WebSocket handshake.
    QByteArray cookieHeader() const
    {
        QByteArray out;
        for (const QNetworkCookie& c : nam->cookieJar()->cookiesForUrl(QUrl(base + QStringLiteral("/api/live"))))
            out += (out.isEmpty() ? "" : "; ") + c.toRawForm(QNetworkCookie::NameAndValueOnly);
        return out;
    }
};

// What a raw connection gets back for bytes written as they are: the whole answer until the
// server closes (or the bound passes).
inline QByteArray rawExchange(quint16 port, const QByteArray& request, int ms = 20000)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(5000))
        return "no connection";
    s.write(request);
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            got += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        },
        ms);
    got += s.readAll();
    return got;
}

} // namespace morva::test
