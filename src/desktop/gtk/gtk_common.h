#pragma once

// What every part of the GTK backend shares: marshalling onto the GTK main
// thread and owning GObject references. Only src/desktop/gtk/ includes it.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/base_names.h"

namespace quillo::desktop::gtk {

inline constexpr auto kQueryWait = std::chrono::seconds(1);

// Owns one reference of a GObject.
template <class T>
struct GRef {
  T* ptr = nullptr;
  GRef() = default;
  explicit GRef(T* p) : ptr(p) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() {
    if (ptr) g_object_unref(ptr);
  }
};

// Runs `task` on the GTK main context: at once on its thread, else posted without waiting.
void on_main(std::function<void()> task);

// Runs `query` on the GTK main context and waits for its answer at most kQueryWait.
template <class T>
QueryResult<T> ask_main(std::function<QueryResult<T>()> query) {
  if (g_main_context_is_owner(g_main_context_default())) return query();
  auto promise = std::make_shared<std::promise<QueryResult<T>>>();
  auto future = promise->get_future();
  on_main([promise, query] { promise->set_value(query()); });
  if (future.wait_for(kQueryWait) != std::future_status::ready)
    return std::unexpected(std::string("the desktop did not answer in time"));
  return future.get();
}

// A link that leaves the program for the user's browser or mail program.
bool is_external_url(std::string_view uri);
// A page of the program's own origin.
bool is_own_page(std::string_view uri);

}  // namespace quillo::desktop::gtk
