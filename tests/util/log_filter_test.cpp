/*
 * Tests the log Filter, which parses a comma-separated spec made of a default level and
 * target=level directives and then answers whether a given level at a given target passes.
 * expect_probes runs a list of level and target probes against one filter and labels each failure
 * with the spec, level and target.
 */
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenwa::log {
namespace {

struct Probe {
    Level level;
    std::string target;
    bool passes;
};

void expect_probes(const Filter& filter, const std::string& spec,
                   const std::vector<Probe>& probes) {
    for (const auto& p : probes)
        EXPECT_EQ(filter.allows(p.level, p.target), p.passes)
            << spec << ": " << level_name(p.level) << " " << p.target;
}

TEST(LogFilter, InfoPassesInfoWarnAndErrorOfEveryTarget) {
    // Filter::info admits Info and every more severe level at any target.
    auto filter = Filter::info();
    expect_probes(filter, "info",
                  {{Level::Error, "fenwa_music", true},
                   {Level::Warn, "fenwa_music::db", true},
                   {Level::Info, "imgui", true},
                   {Level::Debug, "fenwa_music", false},
                   {Level::Trace, "fenwa_music::scan", false}});
    EXPECT_EQ(filter.most_verbose(), Level::Info);
}

TEST(LogFilter, DirectivesPickTheMostSpecificTarget) {
    struct Case {
        std::string spec;
        std::vector<Probe> probes;
    };
    // A bare level sets the default and ignores case. target=level covers the target and every
    // target below it after "::", but not names that merely start with it (dbx), and the longest
    // matching target wins. Spaces around names and levels are ignored. A bare target passes
    // everything down to Trace for that target. With no default, other targets pass only Error.
    // "off" blocks all except what a directive enables again.
    const std::vector<Case> cases = {
        {"debug", {{Level::Debug, "any", true}, {Level::Trace, "any", false}}},
        {"WARN", {{Level::Warn, "fenwa_music", true}, {Level::Info, "fenwa_music", false}}},
        {"info,fenwa_music::db=trace",
         {{Level::Trace, "fenwa_music::db", true},
          {Level::Trace, "fenwa_music::db::migrate", true},
          {Level::Debug, "fenwa_music::dbx", false},
          {Level::Info, "fenwa_music::dbx", true},
          {Level::Debug, "fenwa_music", false}}},
        {"trace,fenwa_music::scan=warn",
         {{Level::Info, "fenwa_music::scan", false},
          {Level::Warn, "fenwa_music::scan", true},
          {Level::Trace, "fenwa_music::db", true}}},
        {" fenwa_music = debug , fenwa_music::db=error ",
         {{Level::Debug, "fenwa_music::paths", true},
          {Level::Warn, "fenwa_music::db", false},
          {Level::Error, "fenwa_music::db", true},
          {Level::Info, "other", false},
          {Level::Error, "other", true}}},
        {"fenwa_music::win", {{Level::Trace, "fenwa_music::win", true}}},
        {"off", {{Level::Error, "fenwa_music", false}}},
        {"off,fenwa_music::db=info",
         {{Level::Error, "fenwa_music", false}, {Level::Info, "fenwa_music::db", true}}},
    };
    for (const auto& c : cases) {
        auto filter = Filter::parse(c.spec);
        ASSERT_TRUE(filter) << c.spec;
        expect_probes(*filter, c.spec, c.probes);
    }
}

TEST(LogFilter, MostVerboseCoversEveryDirective) {
    // most_verbose reports the most verbose level any directive allows: Trace here, through the db
    // directive, although the default is warn.
    EXPECT_EQ(Filter::parse("warn,fenwa_music::db=trace")->most_verbose(), Level::Trace);
    EXPECT_EQ(Filter::parse("debug")->most_verbose(), Level::Debug);
    EXPECT_EQ(Filter::parse("error")->most_verbose(), Level::Error);
}

TEST(LogFilter, UnparsableListsGiveNothing) {
    // An empty or separator-only list, an unknown level, a missing target or level, a space or
    // hyphen inside a name, two '=' signs and a non-ASCII name each yield no filter.
    for (std::string spec : {"", " , ", "fenwa_music=loud", "=info", "a b", "fenwa-music",
                             "info,fenwa_music::db=", "fenwa_music::db=info=debug", "ünicode"})
        EXPECT_FALSE(Filter::parse(spec)) << "'" << spec << "'";
}

} // namespace
} // namespace fenwa::log
