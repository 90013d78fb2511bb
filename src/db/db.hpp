#pragma once

// The library database: include this for the whole public interface of the db module.

#include "db/connection.hpp"
#include "db/lists.hpp"
#include "db/lookup.hpp"
#include "db/migrate.hpp"
#include "db/overrides.hpp"
#include "db/playlists.hpp"
#include "db/scan_writes.hpp"
#include "db/search_queries.hpp"
#include "db/search_text.hpp"
#include "db/sqlite.hpp"
#include "db/stats.hpp"
#include "db/track.hpp"
#include "db/track_writes.hpp"
