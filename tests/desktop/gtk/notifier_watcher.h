#pragma once
// A StatusNotifier host for tests: owns org.kde.StatusNotifierWatcher on the
// session bus through a connection of its own, served on a thread of its own,
// records the items that register, and reads and clicks their menus over
// com.canonical.dbusmenu like a panel does.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quillo::testing {

// How long a test waits for the program's item with a watcher there: on a busy machine the
// program may register only at its second or third look, 2 and 6 s after the watcher appeared.
inline constexpr std::chrono::seconds kItemWait{30};

struct NotifierItem {
  std::string bus_name;
  std::string object_path;
};

// One entry of an item's menu as the panel would show it, depth-first.
struct NotifierMenuRow {
  int id = 0;
  int depth = 0;      // 0: the menu's own entries
  std::string label;  // empty for a separator
  bool separator = false;
  bool enabled = true;
};

// An item's menu as GetLayout answers it: the layout's revision, which moves with every change
// of the menu, and its rows.
struct NotifierMenu {
  std::uint32_t revision = 0;
  std::vector<NotifierMenuRow> rows;
};

// The id of the row with this label; -1 when there is none.
inline int row_id(const std::vector<NotifierMenuRow>& rows, const std::string& label) {
  for (const auto& row : rows)
    if (row.label == label) return row.id;
  return -1;
}

class NotifierWatcher {
 public:
  // Takes the watcher's name on the session bus; an error when there is no bus
  // or another owner has the name. The first `refused` registrations are answered with an
  // error, as by a watcher that is not ready for them yet.
  static std::expected<std::unique_ptr<NotifierWatcher>, std::string> start(int refused = 0);
  ~NotifierWatcher();
  NotifierWatcher(const NotifierWatcher&) = delete;
  NotifierWatcher& operator=(const NotifierWatcher&) = delete;

  // The first item that registered, waiting for one at most `wait`.
  std::expected<NotifierItem, std::string> wait_for_item(std::chrono::milliseconds wait);
  // How many registrations were answered with an error.
  int refusals();
  // The item's menu (its Menu property, then GetLayout of the whole tree).
  std::expected<std::vector<NotifierMenuRow>, std::string> menu(const NotifierItem& item);
  std::expected<NotifierMenu, std::string> layout(const NotifierItem& item);
  // The text a panel shows beside the icon (the item's XAyatanaLabel property).
  std::expected<std::string, std::string> label(const NotifierItem& item);
  // Sends the "clicked" event of a menu entry, as a panel does on a click, with the time of the
  // click (0: a panel that passes none).
  std::expected<void, std::string> click(const NotifierItem& item, int id, std::uint32_t time = 0);

  struct Inner;

 private:
  explicit NotifierWatcher(std::unique_ptr<Inner> inner);
  std::unique_ptr<Inner> inner_;
};

}  // namespace quillo::testing
