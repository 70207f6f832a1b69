/*
 * Takes each call a page makes, checks who is calling, and runs it on the event-loop thread.
 * Control passes from invoke(), which may run on any thread, through a posted task to
 * run_on_main(), which sends plugin commands by way of the permission table to run_plugin() and
 * the rest to the registered handler. Window and event commands finish on that thread, while
 * updater work moves on to spawned tasks that answer later. The mutex guards the handler and the
 * own origins; the other options are settled once the constructor is done. Every path ends in the
 * shared reply, where only the first answer counts.
 */
#include "desktop/bridge.h"

#include <exception>

#include "desktop/app_version.h"
#include "desktop/updater.h"

namespace quillo::desktop {

Bridge::Bridge(App app, Options options) : app_(std::move(app)), options_(std::move(options)) {
  // A ready-made updater wins over the settings and the fetch function, which are then not used.
  // From here on options_.updater is set, so later code uses it without a null check.
  if (!options_.updater) {
    UpdaterOptions updater;
    updater.settings = options_.updater_settings;
    updater.current_version = std::string(app_version());
    updater.fetch = options_.update_fetch;
    options_.updater = std::make_shared<Updater>(std::move(updater));
  }
}

void Bridge::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Origins may be added while other threads are inside invoke(), hence the lock. The set drops
// duplicates.
void Bridge::add_own_origin(std::string origin) {
  std::lock_guard lock(mutex_);
  own_origins_.insert(std::move(origin));
}

bool Bridge::is_own_origin(std::string_view origin) const {
  std::lock_guard lock(mutex_);
  return own_origins_.find(origin) != own_origins_.end();
}

bool Bridge::is_known_window(std::string_view label) const {
  // No lock is needed here, because the window labels do not change after construction.
  return options_.windows.find(label) != options_.windows.end();
}

// Being noexcept, it turns every failure into an error answer. The window is checked before the
// origin, so a call that fails both tests is told about its window.
void Bridge::invoke(std::string_view label, std::string_view origin, std::string_view command, Json args,
                    Channel::Sink channel_sink, Reply reply) noexcept {
  try {
    // Only the application's own pages in its own windows reach any command.
    if (!is_known_window(label)) {
      reply.err("window `" + std::string(label) + "` may not call commands");
      return;
    }
    bool own_origin = is_own_origin(origin);
    if (!own_origin) {
      reply.err("origin `" + std::string(origin) + "` may not call commands");
      return;
    }
    // A call without arguments gets an empty object, so the plugins can use find() on it.
    if (args.is_null()) args = Json::object();
    // The task runs later, so the views are copied into strings and shared_from_this() keeps the
    // bridge alive until then. It throws when no shared_ptr owns the bridge, which ends as "bridge
    // error" below. The reply is copied, not moved, because the lines after this one may still
    // have to answer.
    auto posted = app_.post_to_main([self = shared_from_this(), label = std::string(label),
                                     command = std::string(command), args = std::move(args),
                                     channel_sink = std::move(channel_sink), reply, own_origin](App) mutable {
      self->run_on_main(std::move(label), std::move(command), std::move(args), std::move(channel_sink), reply,
                        own_origin);
    });
    // A refused task will not run, so the call is answered here instead of waiting for the last
    // reply copy to go.
    if (!posted) reply.err("the application is shutting down");
  } catch (const std::exception& e) {
    report_failure("bridge call", e.what());
    reply.err("bridge error");
  } catch (...) {
    report_failure("bridge call", "unknown error");
    reply.err("bridge error");
  }
}

void Bridge::run_on_main(std::string label, std::string command, Json args, Channel::Sink channel_sink,
                         Reply reply, bool own_origin) noexcept {
  try {
    std::string_view plugin, name;
    if (split_plugin_command(command, plugin, name)) {
      // The table sees the whole command text, not the split name, and must admit it before any
      // plugin code runs.
      Admission admission = options_.permissions.admit(label, own_origin, command);
      if (admission != Admission::admitted) {
        reply.err(command + " " + to_string(admission));
        return;
      }
      run_plugin(label, plugin, name, args, channel_sink, reply);
      return;
    }
    // A name that starts like a plugin command but does not split properly stops here. Without
    // this test it would reach the application's handler and pass by the permission table.
    if (command.starts_with("plugin:")) {
      reply.err(command + " " + to_string(Admission::unknown_command));
      return;
    }
    InvokeHandler handler;
    {
      // The handler is copied under the lock and called outside it. Calling it with the lock held
      // would deadlock as soon as it used set_invoke_handler() or is_own_origin(), since the mutex
      // is not recursive.
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    Invocation call{app_, label, command, std::move(args), std::move(channel_sink)};
    // With no handler registered, each application command counts as not found.
    bool handled = handler ? handler(call, reply) : false;
    if (!handled) reply.err("Command " + command + " not found");
  } catch (const std::exception& e) {
    // The page gets no exception text: it could carry what a log line may not.
    report_failure("command " + command, e.what());
    // If the handler had answered before it threw, this error is dropped and the page keeps the
    // first answer.
    reply.err("command failed");
  } catch (...) {
    report_failure("command " + command, "unknown error");
    reply.err("command failed");
  }
}

namespace {

std::string not_available(std::string_view plugin, std::string_view name) {
  return "plugin:" + std::string(plugin) + "|" + std::string(name) + " is not available on this desktop";
}

Json monitor_json(const Monitor& m) {
  // A monitor without a name is sent with "name": null, so the key is present in either case.
  return Json{{"name", m.name ? Json(*m.name) : Json(nullptr)},
              {"size", {{"width", m.size.width}, {"height", m.size.height}}},
              {"position", {{"x", m.position.x}, {"y", m.position.y}}},
              {"workArea",
               {{"position", {{"x", m.work_area_position.x}, {"y", m.work_area_position.y}}},
                {"size", {{"width", m.work_area_size.width}, {"height", m.work_area_size.height}}}}},
              {"scaleFactor", m.scale_factor}};
}

// Answers with the value turned into JSON by `to_json`, which is called only on success; a failed
// query passes its own error on.
template <class T, class F>
void answer_query(const Reply& reply, const QueryResult<T>& result, F to_json) {
  if (result) {
    reply.ok(to_json(*result));
  } else {
    reply.err(result.error());
  }
}

// An operation has no value to give, so success is answered with null.
void answer_op(const Reply& reply, const OpResult& result) {
  if (result) {
    reply.ok(nullptr);
  } else {
    reply.err(result.error());
  }
}

}  // namespace

// Expects a command that was already admitted. The branches are tried in turn, and a known plugin
// with an unknown name can fall through to the end: "process" with "pause" gives
// "plugin:process|pause is not available on this desktop".
void Bridge::run_plugin(std::string_view label, std::string_view plugin, std::string_view name,
                        const Json& args, const Channel::Sink& channel_sink, const Reply& reply) {
  if (plugin == "store") {
    if (!options_.store) {
      reply.err("the key-value store is not available");
      return;
    }
    auto result = options_.store->call(name, args);
    if (result) {
      reply.ok(std::move(*result));
    } else {
      reply.err(result.error());
    }
    return;
  }
  if (plugin == "resources" && name == "close") {
    auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_unsigned()) {
      reply.err("invalid resource id");
      return;
    }
    const auto id = rid->get<std::uint64_t>();
    // Resource ids can belong to the updater or to the store. The updater is asked first, and the
    // store only when the updater does not close the id. The page gets ok even if neither of them
    // knew it, so closing twice is no error.
    if (!options_.updater->close(id) && options_.store) options_.store->close(id);
    reply.ok(nullptr);
    return;
  }
  if (plugin == "window") {
    window_plugin(label, name, args, reply);
    return;
  }
  if (plugin == "event") {
    event_plugin(name, args, reply);
    return;
  }
  if (plugin == "process") {
    if (name == "exit") {
      int code = 0;
      // A missing or non-integer code leaves the exit code at 0 rather than failing the call.
      if (auto c = args.find("code"); c != args.end() && c->is_number_integer()) code = c->get<int>();
      answer_op(reply, app_.exit(code));
      return;
    }
    if (name == "restart") {
      answer_op(reply, app_.restart());
      return;
    }
  }
  if (plugin == "app") {
    // ok() returns a bool, and the cast to void lets this void function answer and return in one
    // statement.
    if (name == "version") return void(reply.ok(std::string(app_version())));
    if (name == "name") return void(reply.ok(std::string(kProductName)));
    if (name == "identifier") return void(reply.ok(std::string(kAppIdentifier)));
    if (name == "framework_version") return void(reply.ok("1.0.0"));
    if (name == "supports_multiple_windows") return void(reply.ok(true));
    if (name == "register_listener" || name == "remove_listener") return void(reply.ok(nullptr));
  }
  if (plugin == "deep-link" && name == "get_current") {
    auto links = options_.deep_links ? options_.deep_links->current() : std::vector<std::string>{};
    // No links are answered as null, not as an empty array.
    reply.ok(links.empty() ? Json(nullptr) : Json(links));
    return;
  }
  if (plugin == "updater") {
    updater_plugin(name, args, channel_sink, reply);
    return;
  }
  reply.err(not_available(plugin, name));
}

void Bridge::updater_plugin(std::string_view name, const Json& args, const Channel::Sink& channel_sink,
                            const Reply& reply) {
  // The tasks hold their own reference to the updater and do not capture the bridge, so they can
  // outlive it.
  std::shared_ptr<Updater> updater = options_.updater;
  if (name == "check") {
    // The network wait belongs on the runtime, not on the event loop.
    app_.spawn([updater, reply] {
      auto offer = updater->check();
      if (offer) {
        reply.ok(std::move(*offer));
      } else {
        reply.err(to_string(offer.error()));
      }
    });
    return;
  }
  // Unknown names are turned away before the arguments are read. The task below relies on this:
  // its last branch can only mean download_and_install.
  if (name != "download" && name != "install" && name != "download_and_install")
    return void(reply.err(not_available("updater", name)));
  auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_integer() || rid->get<std::int64_t>() < 0)
    return void(reply.err("invalid resource id"));
  // Stays empty when the page passes no onEvent or null. A malformed channel value refuses the
  // whole call before any download starts.
  InstallProgress progress;
  if (auto on_event = args.find("onEvent"); on_event != args.end() && !on_event->is_null()) {
    auto id = parse_channel_ref(*on_event);
    if (!id) return void(reply.err(id.error()));
    Channel channel(*id, channel_sink);
    // The channel is captured by value with its own copy of the sink, as `channel_sink` is only a
    // reference into the current call. A failed send is ignored, so a page that stops listening
    // does not stop the download.
    progress = [channel](const nlohmann::json& message) { (void)channel.send(OrderedJson(message)); };
  }
  // The id is read while the capture is built, because `rid` points into `args`, which may be gone
  // when the task runs.
  app_.spawn([updater, reply, progress, id = rid->get<std::uint64_t>(), command = std::string(name)] {
    std::expected<void, UpdateError> done;
    if (command == "download") {
      done = updater->download(id, progress);
    } else if (command == "install") {
      // A plain install takes no progress function, so an onEvent passed with it gets no messages
      // from here.
      done = updater->install(id);
    } else {
      done = updater->download_and_install(id, progress);
    }
    if (done) {
      reply.ok(nullptr);
    } else {
      reply.err(to_string(done.error()));
    }
  });
}

void Bridge::window_plugin(std::string_view caller, std::string_view name, const Json& args,
                           const Reply& reply) {
  if (name == "get_all_windows") {
    Json labels = Json::array();
    // Without a desktop the answer is an empty list, not an error.
    if (Desktop* d = app_.desktop()) {
      for (const auto& w : d->windows()) labels.push_back(w->label());
    }
    reply.ok(std::move(labels));
    return;
  }
  // A command acts on the calling window unless the arguments name another: a call from "main"
  // with {"label": "about"} acts on "about". A label that is not text is ignored.
  std::string label(caller);
  if (auto l = args.find("label"); l != args.end() && l->is_string()) label = l->get<std::string>();
  auto window = app_.window(label);
  if (!window) {
    reply.err("window not found: " + label);
    return;
  }
  // `window` stays in scope to the end of the function and keeps this reference valid.
  Window& w = *window;
  if (name == "close") return answer_op(reply, w.close());
  if (name == "minimize") return answer_op(reply, w.minimize());
  if (name == "unminimize") return answer_op(reply, w.unminimize());
  if (name == "toggle_maximize" || name == "internal_toggle_maximize")
    return answer_op(reply, w.toggle_maximize());
  if (name == "start_dragging") return answer_op(reply, w.start_dragging());
  if (name == "show") return answer_op(reply, w.show());
  if (name == "hide") return answer_op(reply, w.hide());
  if (name == "set_focus") return answer_op(reply, w.set_focus());
  auto boolean = [](bool b) { return Json(b); };
  if (name == "is_visible") return answer_query(reply, w.is_visible(), boolean);
  if (name == "is_focused") return answer_query(reply, w.is_focused(), boolean);
  if (name == "is_minimized") return answer_query(reply, w.is_minimized(), boolean);
  if (name == "is_maximized") return answer_query(reply, w.is_maximized(), boolean);
  if (name == "title") return answer_query(reply, w.title(), [](const std::string& t) { return Json(t); });
  if (name == "theme")
    return answer_query(reply, w.theme(), [](Theme t) { return Json(t == Theme::dark ? "dark" : "light"); });
  if (name == "scale_factor") return answer_query(reply, w.scale_factor(), [](double s) { return Json(s); });
  if (name == "outer_position" || name == "inner_position")
    return answer_query(reply, w.outer_position(), [](PhysicalPosition p) {
      return Json{{"x", p.x}, {"y", p.y}};
    });
  if (name == "outer_size" || name == "inner_size")
    return answer_query(reply, w.outer_size(), [](PhysicalSize s) {
      return Json{{"width", s.width}, {"height", s.height}};
    });
  // Two outcomes are kept apart: a query that works but finds no monitor answers null, while a
  // failed query answers its error.
  auto optional_monitor = [](const std::optional<Monitor>& m) {
    return m ? monitor_json(*m) : Json(nullptr);
  };
  if (name == "current_monitor") return answer_query(reply, w.current_monitor(), optional_monitor);
  if (name == "primary_monitor") return answer_query(reply, w.primary_monitor(), optional_monitor);
  if (name == "available_monitors")
    return answer_query(reply, w.available_monitors(), [](const std::vector<Monitor>& ms) {
      Json list = Json::array();
      for (const auto& m : ms) list.push_back(monitor_json(m));
      return list;
    });
  reply.err(not_available("window", name));
}

// Listener ids count up from 1, as fetch_add() returns the value before the increment. No
// subscription is stored, so unlisten has nothing to remove and simply succeeds.
void Bridge::event_plugin(std::string_view name, const Json& args, const Reply& reply) {
  // Events reach pages through their event stream; a subscription only needs an id.
  if (name == "listen") return void(reply.ok(next_listener_.fetch_add(1)));
  if (name == "unlisten") return void(reply.ok(nullptr));
  auto event = args.find("event");
  if (event == args.end() || !event->is_string()) return void(reply.err("missing text `event`"));
  // A missing payload is sent on as null.
  Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
  if (name == "emit") return answer_op(reply, app_.emit(event->get<std::string>(), payload));
  if (name == "emit_to") {
    auto target = args.find("target");
    std::string label;
    // The target may be plain text or an object: "main" and {"label": "main"} mean the same
    // window. Any other shape leaves the label empty, which is answered like a missing target.
    if (target != args.end() && target->is_string()) label = target->get<std::string>();
    if (target != args.end() && target->is_object() && target->contains("label") &&
        (*target)["label"].is_string())
      label = (*target)["label"].get<std::string>();
    if (label.empty()) return void(reply.err("missing `target`"));
    return answer_op(reply, app_.emit_to(label, event->get<std::string>(), payload));
  }
  reply.err(not_available("event", name));
}

}  // namespace quillo::desktop
