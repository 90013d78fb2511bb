#pragma once

// Early return of a failed `Result` inside the db module's own functions.

#define FENWA_DB_TRY(expr)                                                                         \
    do {                                                                                           \
        auto&& fenwa_db_result_ = (expr);                                                          \
        if (!fenwa_db_result_)                                                                     \
            return std::unexpected(fenwa_db_result_.error());                                      \
    } while (0)

// Declares `name` from a `Result` value, returning early on failure.
#define FENWA_DB_LET(name, expr)                                                                   \
    auto name##_result_ = (expr);                                                                  \
    if (!name##_result_)                                                                           \
        return std::unexpected(name##_result_.error());                                            \
    auto name = std::move(*name##_result_)
