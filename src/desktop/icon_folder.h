#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the tray icon's image files go: a folder only this user can enter, and files
// that replace what stands under their name instead of writing through it. No GTK here,
// so it is tested without a display.
namespace quillo::desktop {

// The tray icon folder for this run. Under the session's runtime folder (XDG_RUNTIME_DIR,
// an absolute path, private to the user by definition) it is `quillo-tray-icons`, made 0700
// when missing and refused when it is a link or not the user's own. Without one it is a
// fresh folder made with mkdtemp (0700, a random name nobody could have planted) in `temp`;
// `made_fresh` tells the caller to remove it when the program ends.
struct IconFolder {
  std::filesystem::path path;
  bool made_fresh = false;
};
std::expected<IconFolder, std::string> make_icon_folder(const std::optional<std::string>& runtime_dir,
                                                        const std::filesystem::path& temp);

// Writes `bytes` as `name` in `folder`: a new file (O_CREAT | O_EXCL | O_NOFOLLOW, 0600) under
// a temporary name, then renamed over `name`. A link planted under `name` is replaced, never
// followed; a reader sees the old file or the whole new one.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& folder,
                                                      std::string_view name, std::string_view bytes);

}  // namespace quillo::desktop
