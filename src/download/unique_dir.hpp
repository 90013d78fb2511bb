#pragma once

#include "error/error.hpp"

#include <filesystem>
#include <string_view>

namespace fenwa::download {

// A new folder in `parent` named `prefix` and 6 random letters and digits; a name that is taken
// makes it draw again.
IoResult<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent,
                                                  std::string_view prefix, unsigned mode);

// Deletes a folder with everything in it when dropped; failures are ignored.
class DirRemover {
public:
    explicit DirRemover(std::filesystem::path dir) : dir_(std::move(dir)) {}
    DirRemover(const DirRemover&) = delete;
    DirRemover& operator=(const DirRemover&) = delete;
    ~DirRemover() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

} // namespace fenwa::download
