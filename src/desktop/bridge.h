#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "desktop/app_context.h"
#include "desktop/base_names.h"
#include "desktop/bridge_types.h"
#include "desktop/deep_link.h"
#include "desktop/permissions.h"
#include "desktop/store_plugin.h"
#include "desktop/updater.h"

namespace quillo::desktop {

// The one entry of page calls. Plugin commands ("plugin:X|cmd") pass the
// permission table and go to the built-in plugins; every other name goes to the
// registered invoke handler (the command dispatcher). Each call is answered
// exactly once, also when the handler throws or drops its reply.
//
// invoke() may be called from any thread (a web view callback, an HTTP worker);
// the call itself runs on the event-loop thread, as the dispatcher expects.
class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  struct Options {
    PermissionTable permissions;
    std::shared_ptr<StorePlugin> store;          // null: store commands fail
    std::set<std::string, std::less<>> windows;  // the labels of the application's windows
    nlohmann::json updater_settings = nlohmann::json::object();
    // How the updater fetches its manifest; null: over the network.
    UpdateFetch update_fetch;
    // The updater plugin; null: one built from the two settings above.
    std::shared_ptr<Updater> updater;
    // The links the program was opened with; null: none.
    std::shared_ptr<DeepLinks> deep_links;
  };

  // Hold it in a shared_ptr: calls keep it alive until they have run.
  Bridge(App app, Options options);

  void set_invoke_handler(InvokeHandler handler);
  // Origins of the application's own pages ("http://127.0.0.1:PORT", "quillo://localhost").
  void add_own_origin(std::string origin);
  bool is_own_origin(std::string_view origin) const;
  bool is_known_window(std::string_view label) const;

  // `origin` is the calling page's origin; `channel_sink` delivers channel
  // messages to that page.
  void invoke(std::string_view label, std::string_view origin, std::string_view command, Json args,
              Channel::Sink channel_sink, Reply reply) noexcept;

  const App& app() const { return app_; }
  StorePlugin* store() const { return options_.store.get(); }
  const std::shared_ptr<Updater>& updater() const { return options_.updater; }

 private:
  void run_on_main(std::string label, std::string command, Json args, Channel::Sink channel_sink, Reply reply,
                   bool own_origin) noexcept;
  void run_plugin(std::string_view label, std::string_view plugin, std::string_view name, const Json& args,
                  const Channel::Sink& channel_sink, const Reply& reply);
  void updater_plugin(std::string_view name, const Json& args, const Channel::Sink& channel_sink,
                      const Reply& reply);
  void window_plugin(std::string_view label, std::string_view name, const Json& args, const Reply& reply);
  void event_plugin(std::string_view name, const Json& args, const Reply& reply);

  App app_;
  Options options_;
  mutable std::mutex mutex_;
  InvokeHandler handler_;
  std::set<std::string, std::less<>> own_origins_;
  std::atomic<std::uint64_t> next_listener_ = 1;
};

}  // namespace quillo::desktop
