/*
 * Builds the list once, on the first call, as a function-local static, so every caller gets a
 * reference to the same list, valid for the rest of the program.
 */
#include "admin/command_vocabulary.h"

namespace morva {

const QList<QByteArray>& serverCommandNames()
{
    static const QList<QByteArray> names = {
        "/say",       "/shutdown",     "/addbot",      "/kick",           "/kicklast",
        "/kickall ",  "/ban",          "/banip",       "/banname",        "/unbanip",
        "/unbanname", "/map",          "/nextmap",     "/restart",        "/adm",
        "/admip",     "/unadm",        "/respawntime", "/maxrespawntime", "/limit",
        "/timelimit", "/password",     "/setteam",     "/setteamall",     "/spectall",
        "/swapteams", "/friendlyfire", "/vote%",       "/bonus",          "/maxplayers",
        "/load",      "/loadwep ",     "/loadconf",    "/kill",           "/advance",
        "/realistic", "/survival",     "/gamemode",
    };
    return names;
}

} // namespace morva
