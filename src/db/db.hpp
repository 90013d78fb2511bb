#pragma once

// The library database: include this for the whole public interface of the db module.

#include "db/connection.hpp"
#include "db/lookup.hpp"
#include "db/migrate.hpp"
#include "db/sqlite.hpp"
#include "db/track.hpp"
