#pragma once

#include "support/engine_fixture.h"
#include "web_client.h"

#include "web/account_store.h"
#include "web/totp.h"
#include "web/web_console.h"

namespace morva::test {

// An engine in virtual time with its services (command line, history), one server connected to
// soldat-sim, and a web console on a free loopback port with an account of each role.
struct WebFixture {
    EngineFixture f;
    std::unique_ptr<WebConsole> web;
    int tab = -1;

    static constexpr const char* Password = "correct horse battery";

    WebFixture()
    {
        f.engine->enableServices();
        web = std::make_unique<WebConsole>(*f.engine);
    }

    bool connectServer()
    {
        tab = f.addServer();
        f.server(tab).rename("alpha");
        return f.connectAndLogin(tab);
    }

    bool addUser(const QString& name, WebRole role, const QStringList& groups = {})
    {
        QString error;
        AccountStore& store = web->accounts();
        return store.load(error) && store.addUser(name, role, Password, groups) && store.save(error);
    }

    // Enrols the account in TOTP; the base32 secret.
    QByteArray enrol(const QString& name)
    {
        QString error;
        AccountStore& store = web->accounts();
        if (!store.load(error))
            return QByteArray();
        const auto e = store.enrolTotp(name);
        return e && store.save(error) ? e->secret : QByteArray();
    }

    QString code(const QByteArray& secret, qint64 offsetSeconds = 0)
    {
        const qint64 t = f.time.now().toSecsSinceEpoch() + offsetSeconds;
        return QString::fromLatin1(totp::totpAt(*totp::base32Decode(secret), t));
    }

    QString start(TWebConfig config = TWebConfig())
    {
        config.Enabled = true;
        config.Address = "127.0.0.1";
        config.Port = 0;
        return web->start(config);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(web->port()); }
    WebClient client() const { return WebClient(base()); }
};

} // namespace morva::test
