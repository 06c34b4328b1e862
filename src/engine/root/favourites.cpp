/*
 * Keeps the favourite-server list in an INI file in step with engine.config().Favourites. Each
 * public action reloads the file through open(), changes it in memory, saves it through commit(),
 * and then rebuilds the in-memory lists from the saved file. Because the lists are always rebuilt
 * from the saved file, list entry i stays the file's i-th section. A favourite is found by the
 * exact host and port text, and passwords pass through the shared PasswordVault in both
 * directions. Errors, notices and the removal question all go through the engine's Prompter.
 */
#include "root/favourites.h"

#include "config/ini_file.h"
#include "config/password_vault.h"
#include "core/engine_core.h"

namespace morva {

namespace {

// The parsed file together with the path it came from, so a later commit writes back to the same
// place.
struct FavouritesFile {
    IniFile ini;
    QString path;
};

FavouritesFile open(const EngineCore& engine)
{
    FavouritesFile f;
    f.path = FavouritesPath(engine);
    f.ini.load(f.path);
    return f;
}

// The section of the first favourite with exactly this host and port text, or none.
std::optional<QByteArray> find(const IniFile& ini, const QByteArray& host, const QByteArray& port)
{
    // The first match wins, so if a hand-edited file repeats a host and port pair, only the
    // earlier section is ever updated or removed.
    for (const QByteArray& s : ini.sections())
        if (ini.value(s, "Host", {}) == host && ini.value(s, "Port", {}) == port)
            return s;
    return std::nullopt;
}

// One past the last section's number; past the highest number when that one is taken or the last
// name is not a number (a hand-edited file), so an existing favourite is never overwritten.
QByteArray nextSectionName(const IniFile& ini)
{
    const QList<QByteArray> names = ini.sections();
    if (names.isEmpty())
        return "1";
    bool ok = false;
    const qint64 last = names.last().toLongLong(&ok);
    // Common case: sections "1","2","3" give last 3, and "4" is free, so the result is "4".
    if (ok && last >= 0 && !ini.hasSection(QByteArray::number(last + 1)))
        return QByteArray::number(last + 1);
    // Fallback: with sections "1","x", "x" does not parse, and toLongLong treats it as 0, so the
    // highest is 1 and the result is "2".
    qint64 highest = 0;
    for (const QByteArray& n : names)
        highest = qMax(highest, n.toLongLong());
    return QByteArray::number(highest + 1);
}

void fillFromFile(TFavourites& list, const IniFile& ini, bool& unreadable)
{
    list.clear();
    PasswordVault& vault = PasswordVault::shared();
    for (const QByteArray& s : ini.sections()) {
        list.Names.append(ini.value(s, "Name", {}));
        list.Hosts.append(ini.value(s, "Host", {}));
        list.Ports.append(ini.value(s, "Port", {}));
        // Older files may hold the password UU-encoded; reveal is told to accept that legacy form.
        const auto pass = vault.reveal(ini.value(s, "Pass", {}), PasswordVault::Legacy::UU);
        // The flag is sticky across sections and starts from the caller's value; a password that
        // cannot be revealed is stored as an empty entry so the four lists stay the same length.
        unreadable = unreadable || !pass;
        list.Passes.append(pass.value_or(QByteArray()));
    }
}

// Rebuilds the lists after a save; any passwords it cannot read are left empty without a warning.
void refresh(EngineCore& engine, const IniFile& ini)
{
    bool unreadable = false;
    fillFromFile(engine.config().Favourites, ini, unreadable);
}

bool writeFavourite(EngineCore& engine, FavouritesFile& f, const QByteArray& section,
                    const ConnectionManager::Fields& boxes)
{
    // The password is protected before any key is written, so a failure leaves the section
    // untouched.
    const auto pass = PasswordVault::shared().protect(boxes.pass);
    if (!pass) {
        engine.prompter().message(Prompter::Kind::Error, "Error: the password could not be protected: " +
                                                             PasswordVault::shared().lastError().toLocal8Bit());
        return false;
    }
    // The favourite's name is taken from the current server, not from the boxes.
    f.ini.setValue(section, "Name", engine.servers().currentServer().name());
    f.ini.setValue(section, "Host", boxes.host);
    f.ini.setValue(section, "Port", boxes.port);
    f.ini.setValue(section, "Pass", *pass);
    return true;
}

bool commit(EngineCore& engine, FavouritesFile& f)
{
    if (!f.ini.save(f.path)) {
        engine.prompter().message(Prompter::Kind::Error, "Error: cannot write " + f.path.toLocal8Bit());
        return false;
    }
    // The lists are only rebuilt after a successful save, so on a failed save the lists and the
    // file still agree.
    refresh(engine, f.ini);
    return true;
}

} // namespace

QString FavouritesPath(const EngineCore& engine)
{
    return engine.dataDir().filePath(QStringLiteral("fav_servers.ini"));
}

void ReadFavourites(EngineCore& engine)
{
    FavouritesFile f = open(engine);
    bool unreadable = false;
    fillFromFile(engine.config().Favourites, f.ini, unreadable);
    if (unreadable)
        engine.prompter().message(Prompter::Kind::Warning,
                                  "Some favourite server passwords could not be decrypted and were left empty.");
}

bool AddFavourite(EngineCore& engine, const ConnectionManager::Fields& boxes)
{
    Prompter& prompter = engine.prompter();
    // Both host and port are required, because together they identify a favourite.
    if (boxes.host.isEmpty() || boxes.port.isEmpty()) {
        prompter.message(Prompter::Kind::Error, "Error: not enough server data specified");
        return false;
    }
    FavouritesFile f = open(engine);
    if (find(f.ini, boxes.host, boxes.port)) {
        prompter.message(Prompter::Kind::Error, "Error: already in favorites");
        return false;
    }
    // The save only happens if writing the section succeeded, because || stops at the first
    // failure.
    if (!writeFavourite(engine, f, nextSectionName(f.ini), boxes) || !commit(engine, f))
        return false;
    prompter.message(Prompter::Kind::Information, "Server added to favorite servers.");
    return true;
}

bool UpdateFavourite(EngineCore& engine, const ConnectionManager::Fields& boxes)
{
    FavouritesFile f = open(engine);
    const auto section = find(f.ini, boxes.host, boxes.port);
    if (!section) {
        engine.prompter().message(Prompter::Kind::Error, "Server not in favourite server list.");
        return false;
    }
    if (!writeFavourite(engine, f, *section, boxes) || !commit(engine, f))
        return false;
    engine.prompter().message(Prompter::Kind::Information, "Server information updated.");
    return true;
}

bool RemoveFavourite(EngineCore& engine, const ConnectionManager::Fields& boxes)
{
    FavouritesFile f = open(engine);
    const auto section = find(f.ini, boxes.host, boxes.port);
    if (!section) {
        engine.prompter().message(Prompter::Kind::Error, "Server not in favourite server list.");
        return false;
    }
    // Declining the question changes nothing and returns false, so the caller does not refill the
    // drop-down.
    if (!engine.prompter().yesNo("Remove server from favourites?"))
        return false;
    f.ini.eraseSection(*section);
    if (!commit(engine, f))
        return false;
    engine.prompter().message(Prompter::Kind::Information, "Server removed from favourites.");
    return true;
}

std::optional<ConnectionManager::Fields> PickFavourite(EngineCore& engine, int i)
{
    const TFavourites& fav = engine.config().Favourites;
    // Also refuses when there are no servers, since there would be no current tab to fill in.
    if (i < 0 || i >= fav.count() || engine.servers().count() == 0)
        return std::nullopt;
    Server& s = engine.servers().currentServer();
    s.rename(fav.Names.at(i));
    // A port that is not a number leaves the server's port as it was.
    s.setEndpoint(fav.Hosts.at(i), ConnectionManager::parsePort(fav.Ports.at(i)).value_or(s.port()), fav.Passes.at(i));
    // The returned texts are the stored ones, even when the port text did not parse.
    return ConnectionManager::Fields{fav.Hosts.at(i), fav.Ports.at(i), fav.Passes.at(i)};
}

} // namespace morva
