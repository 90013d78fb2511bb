#pragma once

// The search view's rows come from the search thread, so that typing never waits for a search
// of a large library: a refresh hands the text over, and a later frame shows the answer when
// the view still asks for that text.

#include <string>

namespace fenwa::host {
class Context;
}

namespace fenwa::app {

class App;

// The most songs a search shows.
inline constexpr std::uint32_t SEARCH_LIMIT = 400;

// Asks for the songs that `text` finds; every earlier search is stale from now on. The rows
// shown stay until the answer comes.
void request_search_rows(App& app, std::string text);

// Shows the answer to the newest search once it is ready; while one is awaited the frame looks
// again shortly.
void take_search_rows(App& app, host::Context& ctx);

} // namespace fenwa::app
