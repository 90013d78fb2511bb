#pragma once

// The settings file remembers the last page as one of fifteen saved views; these maps lead
// from the page shown to what is saved and back.

#include "app/model/action/view.hpp"
#include "settings/types.hpp"

namespace fenwa::app {

// The saved view of a page: a page of one artist, album, genre or playlist saves its list, a
// search saves the songs.
SavedView saved_view_of(const View& view);

// The page a saved view opens on.
View view_of_saved(SavedView saved);

} // namespace fenwa::app
