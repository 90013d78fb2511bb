#pragma once

// Reading the library's lists again: the summary lists, the rows of the page shown, the
// now-playing row and the inspector's row.

namespace fenwa::app {

class App;

// Re-reads every list; a list that can't be read is empty, logged with its query's name, and
// the user is told once per stretch of failures.
void refresh_library(App& app);

} // namespace fenwa::app
