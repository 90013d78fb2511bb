#pragma once

// What the UI changes in place while it draws: the page shown and its history, the toasts, the
// sort, the selections, the open overlays and the texts being typed. Everything else of the
// application changes only through actions.

#include "app/model/action/action.hpp"
#include "app/model/action/view.hpp"
#include "db/track.hpp"
#include "settings/types.hpp"
#include "ui/state/confirm_dialog.hpp"
#include "ui/state/metadata_editor.hpp"
#include "ui/state/toast.hpp"
#include "util/clock.hpp"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fenwa {

// The song table's row selection: two ends of a range and whether it belongs to the queue
// panel. Whoever changes the list under it clears all three together.
struct TableSelection {
    std::optional<std::size_t> anchor;
    std::optional<std::size_t> lead;
    bool in_queue_panel = false;

    void clear() { *this = TableSelection{}; }
    bool operator==(const TableSelection&) const = default;
};

// The rename dialog of a playlist: open while `name` holds the text being edited.
struct PlaylistNameDialog {
    db::PlaylistId playlist_id = 0;
    std::optional<std::string> name;
};

// A cache the library views build from the lists, keyed by a text; dropped whenever the lists
// are read again.
struct ViewCache {
    std::string key;
    std::set<std::string> texts;
};

struct UiState {
    View view{View::Songs{}};
    // Earlier pages for the back button, oldest first, at most VIEW_HISTORY_MAX.
    std::vector<View> view_history;
    // The last page change; the UI animates from it.
    util::Instant view_changed_at{};
    std::optional<db::TrackId> selected_track;
    TableSelection selection;

    // Oldest first, at most TOAST_MAX.
    std::vector<ui::Toast> toasts;

    SortColumn sort = SortColumn::Title;
    bool sort_desc = false;
    bool queue_panel_open = false;
    bool full_player_open = false;
    bool lyrics_open = false;

    // The toolbar's search text, and a request to give it keyboard focus on the next frame.
    std::string search_text;
    bool focus_search = false;

    bool palette_open = false;
    std::string palette_query;
    std::size_t palette_selection = 0;
    bool shortcuts_open = false;

    std::optional<ui::palette::ConfirmDialog> confirm_dialog;
    // The song inspector: the song asked for and the row read for it.
    std::optional<db::TrackId> inspector_track;
    std::optional<db::Track> inspector_row;
    std::optional<ui::palette::MetadataEditor> metadata_editor;
    PlaylistNameDialog playlist_name_dialog;

    std::optional<ViewCache> view_cache;
};

inline constexpr std::size_t VIEW_HISTORY_MAX = 16;
inline constexpr std::size_t TOAST_MAX = 4;

} // namespace fenwa
