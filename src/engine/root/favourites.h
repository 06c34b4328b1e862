#pragma once

#include "core/connection_manager.h"

#include <QString>

#include <optional>

namespace morva {

class EngineCore;

// "fav_servers.ini": one section per favourite, named "1", "2", ... in the order they were added,
// with "Name", "Host", "Port" (as typed) and "Pass" (protected form; older files hold it UU-encoded).
// A favourite is its host and port text together, compared exactly. Every action reads the file
// afresh and, when it changed it, refreshes the lists from it, so list entry i is always section i.
QString FavouritesPath(const EngineCore& engine);

// Fills engine.config().Favourites from the file; a missing file gives an empty list.
void ReadFavourites(EngineCore& engine);

// The "Manage Favourites" menu, given the connection bar's Host, Port and Pass texts; the name is the
// current server's. Messages and the removal question go through the engine's Prompter. True when the
// favourites changed (the Host drop-down should be refilled).
bool AddFavourite(EngineCore& engine, const ConnectionManager::Fields& boxes);
bool UpdateFavourite(EngineCore& engine, const ConnectionManager::Fields& boxes);
bool RemoveFavourite(EngineCore& engine, const ConnectionManager::Fields& boxes);

// Picking favourite i in the Host drop-down: the current tab takes its name, host, port and password;
// returns the texts for the Host, Port and Pass boxes. A port text that is not a number leaves the
// server's port as it was.
std::optional<ConnectionManager::Fields> PickFavourite(EngineCore& engine, int i);

} // namespace morva
