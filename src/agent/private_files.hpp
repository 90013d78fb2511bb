#pragma once

// The agent's secrets (the token, the endpoint record) live in the data directory's "agent"
// folder. The folder is kept private to the user (0700) and the files in it readable by the
// user alone (0600): new ones are made so, and ones found with wider rights are narrowed.

#include "error/error.hpp"

#include <filesystem>
#include <string_view>

namespace fenwa::agent {

// Creates the data directory and its folders, then narrows the "agent" folder to 0700 when it
// already existed with wider rights. A folder of another owner is left as it is.
IoResult<void> ensure_agent_dir();

// Narrows an open file of this user to 0600 when group or others have any right on it.
IoResult<void> make_file_private(int fd);

// Replaces a file of the agent folder in one step with a new file of mode 0600, after
// ensure_agent_dir().
IoResult<void> write_private_file(const std::filesystem::path& target, std::string_view text);

} // namespace fenwa::agent
