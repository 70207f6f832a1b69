/*
 * Runs a StatusNotifierWatcher on a private bus connection and lets a test thread query the items
 * that register with it. start connects, then launches a thread that exports the object, takes the
 * name and runs the main loop; a promise carries the outcome back. From then on on_call and on_get
 * answer the bus on that thread, while the public methods run on the caller's thread. The two
 * sides share the item list and the refusal counters under one mutex, with a condition variable to
 * wake wait_for_item. The menu methods need no such state: they make blocking calls to the item
 * itself over the same connection.
 */
#include "notifier_watcher.h"

#include <gio/gio.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace quillo::testing {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Applies to each blocking call on its own. layout makes two in a row, Menu and then GetLayout, so
// it can take up to 10 s.
constexpr int kCallTimeoutMs = 5000;

// GDBus checks incoming calls against this description before on_call sees them. Both methods take
// exactly one string, and on_call relies on that. Names here must match the strings compared in
// on_call and on_get.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. A null
// error gives the text "<what>: failed".
std::string take_error(GError* error, std::string_view what) {
  std::string text = std::string(what) + ": " + (error ? error->message : "failed");
  if (error) g_error_free(error);
  return text;
}

// Walks one (id, properties, children) node and then its subtree, appending a parent before its
// children. A caller passes depth -1 for the root, which gets no row; its entries are then at 0
// and those of a submenu at 1.
void read_layout(GVariant* node, int depth, std::vector<NotifierMenuRow>& rows) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The @ formats hand out new references to props and children, which are released at the end.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  if (depth >= 0) {
    NotifierMenuRow row;
    row.id = id;
    row.depth = depth;
    const char* text = nullptr;
    // "&s" borrows the text from props, so it is copied into the row before props is released.
    if (g_variant_lookup(props, "label", "&s", &text)) row.label = text;
    if (g_variant_lookup(props, "type", "&s", &text)) row.separator = std::string_view(text) == "separator";
    // An absent property leaves the preset value, so an entry that says nothing of enabled or
    // visible counts as both.
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) row.enabled = enabled != FALSE;
    gboolean visible = TRUE;
    (void)g_variant_lookup(props, "visible", "b", &visible);
    if (visible) rows.push_back(std::move(row));
  }
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  while (GVariant* boxed = g_variant_iter_next_value(&iter)) {
    // Each element of an "av" array is a variant wrapped around the child node. Both the wrapper
    // and the unwrapped node are new references and need their own unref.
    GVariant* child = g_variant_get_variant(boxed);
    read_layout(child, depth + 1, rows);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
}

// The object path of an item's menu, from its Menu property.
std::expected<std::string, std::string> menu_path_of(GDBusConnection* bus, const NotifierItem& item) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, item.bus_name.c_str(), item.object_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!answer) return std::unexpected(take_error(error, "the item's Menu property"));
  GVariant* boxed = nullptr;
  // The property value arrives inside a variant. Only an object path is accepted; a value of
  // another type, even a plain string, ends as "the item names no menu".
  g_variant_get(answer, "(v)", &boxed);
  std::string path =
      g_variant_is_of_type(boxed, G_VARIANT_TYPE_OBJECT_PATH) ? g_variant_get_string(boxed, nullptr) : "";
  g_variant_unref(boxed);
  g_variant_unref(answer);
  if (path.empty()) return std::unexpected(std::string("the item names no menu"));
  return path;
}

}  // namespace

struct NotifierWatcher::Inner {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  // Zero means not registered; the same holds for owner. The destructor skips whichever was not
  // reached.
  guint registration = 0;
  guint owner = 0;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<NotifierItem> items;  // guarded by mutex
  int to_refuse = 0;                // guarded by mutex
  int refused = 0;                  // guarded by mutex

  // Also runs for a half-built object when start fails early, hence the checks on thread, bus and
  // node. The join comes before the releases because the thread uses the loop, context, connection
  // and node until it ends.
  ~Inner() {
    if (thread.joinable()) {
      g_main_context_invoke(
          context,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<Inner*>(data);
            if (self->owner) g_bus_unown_name(self->owner);
            if (self->registration) g_dbus_connection_unregister_object(self->bus, self->registration);
            g_main_loop_quit(self->loop);
            return G_SOURCE_REMOVE;
          },
          this);
      thread.join();
    }
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (node) g_dbus_node_info_unref(node);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<Inner*>(data);
    const gchar* service = nullptr;
    // Safe to unpack before looking at the method name, as both declared methods have this
    // signature. The string is borrowed from parameters.
    g_variant_get(parameters, "(&s)", &service);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      // An item names its object path (on the caller's connection) or its bus name.
      NotifierItem item =
          service[0] == '/' ? NotifierItem{sender, service} : NotifierItem{service, "/StatusNotifierItem"};
      // Built before item is moved into the list. Sender ":1.42" with service "/org/app/item" is
      // announced as ":1.42/org/app/item"; service "org.app" becomes "org.app/StatusNotifierItem".
      std::string announced = item.bus_name + item.object_path;
      {
        std::lock_guard lock(self->mutex);
        // With to_refuse 2, the first two registrations get the error and the third is stored.
        // refused never passes to_refuse.
        if (self->refused < self->to_refuse) {
          ++self->refused;
          // This answers and uses up the invocation, so the return must follow; falling through
          // would answer it twice.
          g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                     "the watcher takes no items yet");
          return;
        }
        self->items.push_back(std::move(item));
      }
      // Notified after the lock is released, so a woken waiter does not run straight into a held
      // mutex.
      self->changed.notify_all();
      g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherName,
                                    "StatusNotifierItemRegistered", g_variant_new("(s)", announced.c_str()),
                                    nullptr);
    }
    // The empty reply serves both methods; registering a host has no other effect.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                          GError**, gpointer data) {
    auto* self = static_cast<Inner*>(data);
    std::string_view name = property;
    // Says yes without any host having registered, since this watcher plays the host too.
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder builder;
    // The array type is fixed up front so that an empty list still builds a valid value. The
    // interface declares three properties, so only RegisteredStatusNotifierItems gets here.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mutex);
    for (const auto& item : self->items)
      g_variant_builder_add(&builder, "s", (item.bus_name + item.object_path).c_str());
    return g_variant_builder_end(&builder);
  }
};

NotifierWatcher::NotifierWatcher(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}
// Defined here and not in the header because unique_ptr needs the complete Inner to delete it.
NotifierWatcher::~NotifierWatcher() = default;

std::expected<std::unique_ptr<NotifierWatcher>, std::string> NotifierWatcher::start(int refused) {
  auto inner = std::make_unique<Inner>();
  // Written without the lock, which is fine only because the thread does not exist yet.
  inner->to_refuse = refused;
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return std::unexpected(take_error(error, "no session bus"));
  // A connection of its own: the program's shared one stays the program's.
  inner->bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!inner->bus) return std::unexpected(take_error(error, "cannot connect to the session bus"));
  inner->node = g_dbus_node_info_new_for_xml(kWatcherXml, &error);
  if (!inner->node) return std::unexpected(take_error(error, "watcher interface"));

  std::promise<std::string> owned;  // empty text: the name is ours
  auto owned_future = owned.get_future();
  Inner* self = inner.get();
  inner->thread = std::thread([self, &owned] {
    // Must precede the registration and the name request: GDBus delivers their callbacks to the
    // context that is the thread's default at that moment. Without it they would go to the global
    // context, which this thread does not run.
    g_main_context_push_thread_default(self->context);
    static const GDBusInterfaceVTable vtable = {&Inner::on_call, &Inner::on_get, nullptr, {}};
    GError* failed = nullptr;
    // Exported before the name is requested, so a program that sees the name appear finds the
    // object already there.
    self->registration = g_dbus_connection_register_object(self->bus, kWatcherPath, self->node->interfaces[0],
                                                           &vtable, self, nullptr, &failed);
    if (!self->registration) {
      owned.set_value(take_error(failed, "cannot export the watcher"));
    } else {
      // A promise can be set only once, but the name may be acquired and lost later. told lets
      // only the first outcome through; a second set_value would throw.
      struct Owning {
        std::promise<std::string>* owned;
        bool told = false;
      };
      auto* owning = new Owning{&owned};
      // With DO_NOT_QUEUE a name that is already taken reports as lost at once, instead of waiting
      // in line for its owner to leave.
      self->owner = g_bus_own_name_on_connection(
          self->bus, kWatcherName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
          [](GDBusConnection*, const gchar*, gpointer data) {
            auto* o = static_cast<Owning*>(data);
            if (!o->told) o->owned->set_value("");
            o->told = true;
          },
          [](GDBusConnection*, const gchar*, gpointer data) {
            auto* o = static_cast<Owning*>(data);
            if (!o->told) o->owned->set_value("another program owns org.kde.StatusNotifierWatcher");
            o->told = true;
          },
          owning, [](gpointer data) { delete static_cast<Owning*>(data); });
    }
    g_main_loop_run(self->loop);
    g_main_context_pop_thread_default(self->context);
  });
  if (owned_future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return std::unexpected(std::string("the session bus did not answer"));
  if (std::string why = owned_future.get(); !why.empty()) return std::unexpected(why);
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<NotifierWatcher>(new NotifierWatcher(std::move(inner)));
}

std::expected<NotifierItem, std::string> NotifierWatcher::wait_for_item(std::chrono::milliseconds wait) {
  std::unique_lock lock(inner_->mutex);
  // The predicate is tested before sleeping, so an item that registered earlier returns at once,
  // and a spurious wakeup goes back to waiting.
  if (!inner_->changed.wait_for(lock, wait, [&] { return !inner_->items.empty(); }))
    return std::unexpected(std::string("no item registered"));
  // Returns a copy. Items are never removed from the list, so this stays the first one even if its
  // program has since left the bus.
  return inner_->items.front();
}

int NotifierWatcher::refusals() {
  std::lock_guard lock(inner_->mutex);
  return inner_->refused;
}

std::expected<std::vector<NotifierMenuRow>, std::string> NotifierWatcher::menu(const NotifierItem& item) {
  auto read = layout(item);
  if (!read) return std::unexpected(read.error());
  // The revision is dropped here; call layout to compare revisions.
  return std::move(read->rows);
}

std::expected<NotifierMenu, std::string> NotifierWatcher::layout(const NotifierItem& item) {
  auto menu_path = menu_path_of(inner_->bus, item);
  if (!menu_path) return std::unexpected(menu_path.error());
  GError* error = nullptr;
  // An empty name list asks for all properties. In the call below, 0 is the root entry and -1 sets
  // no limit on depth.
  const gchar* no_properties[] = {nullptr};
  GVariant* answer = g_dbus_connection_call_sync(
      inner_->bus, item.bus_name.c_str(), menu_path->c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii^as)", 0, -1, no_properties), G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &error);
  if (!answer) return std::unexpected(take_error(error, "GetLayout"));
  NotifierMenu menu;
  GVariant* revision = g_variant_get_child_value(answer, 0);
  menu.revision = g_variant_get_uint32(revision);
  g_variant_unref(revision);
  GVariant* root = g_variant_get_child_value(answer, 1);
  // -1 keeps the invisible root out of the rows and puts its entries at depth 0.
  read_layout(root, -1, menu.rows);
  g_variant_unref(root);
  g_variant_unref(answer);
  return menu;
}

std::expected<std::string, std::string> NotifierWatcher::label(const NotifierItem& item) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      inner_->bus, item.bus_name.c_str(), item.object_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "XAyatanaLabel"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!answer) return std::unexpected(take_error(error, "the item's XAyatanaLabel property"));
  GVariant* boxed = nullptr;
  g_variant_get(answer, "(v)", &boxed);
  // A value that is not a string gives an empty label, not an error; unlike with the menu path,
  // empty is a valid result here.
  std::string text =
      g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) ? g_variant_get_string(boxed, nullptr) : "";
  g_variant_unref(boxed);
  g_variant_unref(answer);
  return text;
}

// The id goes out unchecked, so test row_id's result for -1 before passing it on. Success means
// the item answered the call, not that the entry's action has finished.
std::expected<void, std::string> NotifierWatcher::click(const NotifierItem& item, int id,
                                                        std::uint32_t time) {
  auto menu_path = menu_path_of(inner_->bus, item);
  if (!menu_path) return std::unexpected(menu_path.error());
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      inner_->bus, item.bus_name.c_str(), menu_path->c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), time), nullptr, G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &error);
  if (!answer) return std::unexpected(take_error(error, "Event clicked"));
  g_variant_unref(answer);
  return {};
}

}  // namespace quillo::testing
