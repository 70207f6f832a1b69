#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where a file the pages download is stored: the user's XDG download folder, under a name of
// its own that never replaces an existing file. No GTK here, so it is tested without a display.
namespace quillo::desktop {

// The folder `xdg-user-dir DOWNLOAD` names: XDG_DOWNLOAD_DIR of `user-dirs.dirs` in the
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), "$HOME/..." or an absolute path;
// else ~/Downloads. A value naming the home folder itself also falls back to ~/Downloads.
std::filesystem::path user_download_folder(const std::filesystem::path& home,
                                           const std::optional<std::filesystem::path>& config_home);

// The same, from the process environment (HOME, XDG_CONFIG_HOME).
std::optional<std::filesystem::path> user_download_folder_from_environment();

// The last path part of a suggested name, without control characters, the characters
// \ / : * ? " < > | and leading dots or blanks; "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// Creates, exclusively, `name` in `folder`, else "stem (2).ext", "stem (3).ext", ...: the first
// that does not exist yet. Creating it at once reserves it, so two downloads at the same time
// never pick the same file. Creates the folder when it is missing.
std::expected<std::filesystem::path, std::string> reserve_download_file(const std::filesystem::path& folder,
                                                                        std::string_view name);

}  // namespace quillo::desktop
