#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillo::platform {

// A menu as data: the backend builds the native menu from it. Clicks on items
// with an id reach the menu-event handler with that id.
struct MenuEntry {
  enum class Kind { item, check, separator, submenu, predefined };
  Kind kind = Kind::item;
  std::string id;    // empty for separators, submenus and predefined entries
  std::string text;  // the label; for a predefined entry an optional replacement label
  bool enabled = true;
  bool checked = false;                    // check items only
  std::optional<std::string> accelerator;  // e.g. "CmdOrCtrl+,"
  // Predefined entries the desktop performs itself: "undo", "redo", "cut", "copy",
  // "paste", "select_all", "quit", "minimize", "close_window", ...
  std::string predefined;
  std::vector<MenuEntry> children;  // submenus only

  static MenuEntry item(std::string id, std::string text, std::optional<std::string> accelerator = {});
  static MenuEntry separator();
  static MenuEntry submenu(std::string text, std::vector<MenuEntry> children);
  static MenuEntry predefined_item(std::string which, std::string text = {});
};

struct Menu {
  std::vector<MenuEntry> entries;
};

// The id of the first item with this id anywhere in the tree, or null.
const MenuEntry* find_menu_entry(const Menu& menu, std::string_view id);

}  // namespace quillo::platform
