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

// The content area's view switch: a fade out and up, then in from below.
struct ViewFade {
    std::uint64_t state = 0; // 0 idle, 1 running
    std::uint64_t target = 0;
    std::uint64_t shown = 0;
    float t = 1.0f;
    float duration = 0.26f;
};

// The sidebar pass of the previous frame: its view and the size of its scroll region.
struct SidebarPass {
    View view;
    float width = 0.0f;
    float height = 0.0f;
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
    // A settings slider (crossfade, an equalizer band, the preamp, the volume cap) is held. Its
    // changes apply at once but are written to disk only when the page pushes SaveSettings on
    // release, not every frame.
    bool settings_slider_held = false;

    // The download page's link being typed and the playlist chosen for downloads.
    std::string download_url;
    std::optional<db::PlaylistId> download_playlist;

    // The toolbar's search text, and a request to give it keyboard focus on the next frame.
    std::string search_text;
    bool focus_search = false;
    // The search box had keyboard focus when it was last drawn.
    bool search_focused = false;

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

    ViewFade view_fade;
    // The next frame shows its view without a transition (the first frame after start-up).
    bool skip_view_fade = true;
    std::optional<SidebarPass> sidebar_last;

    // Present while a library scan runs; files handled and files found (0 while counting).
    std::optional<std::string> scan_status;
    std::uint64_t scan_done = 0;
    std::uint64_t scan_total = 0;
};

inline constexpr std::size_t VIEW_HISTORY_MAX = 16;
inline constexpr std::size_t TOAST_MAX = 4;

} // namespace fenwa
