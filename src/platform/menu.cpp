/*
 * Builds menu entries as plain values and finds one by id. Each factory sets the kind and the
 * fields it was given, leaving the rest at their defaults, so separators, submenus and predefined
 * entries keep an empty id.
 */
#include "platform/menu.h"

namespace quillo::platform {

MenuEntry MenuEntry::item(std::string id, std::string text, std::optional<std::string> accelerator) {
  MenuEntry e;
  e.kind = Kind::item;
  e.id = std::move(id);
  e.text = std::move(text);
  e.accelerator = std::move(accelerator);
  return e;
}

MenuEntry MenuEntry::separator() {
  MenuEntry e;
  e.kind = Kind::separator;
  return e;
}

MenuEntry MenuEntry::submenu(std::string text, std::vector<MenuEntry> children) {
  MenuEntry e;
  e.kind = Kind::submenu;
  e.text = std::move(text);
  e.children = std::move(children);
  return e;
}

MenuEntry MenuEntry::predefined_item(std::string which, std::string text) {
  MenuEntry e;
  e.kind = Kind::predefined;
  e.predefined = std::move(which);
  e.text = std::move(text);
  return e;
}

namespace {
// Depth first: an entry is tested before its children, so the first of duplicate ids wins. An
// empty `id` matches nothing. The result points into `entries`.
const MenuEntry* find_in(const std::vector<MenuEntry>& entries, std::string_view id) {
  for (const auto& e : entries) {
    if (!e.id.empty() && e.id == id) return &e;
    if (const MenuEntry* found = find_in(e.children, id)) return found;
  }
  return nullptr;
}
}  // namespace

const MenuEntry* find_menu_entry(const Menu& menu, std::string_view id) { return find_in(menu.entries, id); }

}  // namespace quillo::platform
