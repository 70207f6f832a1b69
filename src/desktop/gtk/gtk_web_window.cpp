#include "desktop/gtk/gtk_web_window.h"

#include <gdk/gdkx.h>

#include "desktop/bridge_shim.h"
#include "desktop/gtk/downloads.h"
#include "desktop/gtk/gtk_desktop_impl.h"
#include "desktop/gtk/gtk_icons.h"

namespace quillo::desktop::embedded_text {
extern const std::string_view gtk_transport;
}

namespace quillo::desktop::gtk {

namespace {

constexpr std::string_view kMessageHandler = "quillo";
// The main page tells of its first contentful paint through this channel: the other windows'
// pages, which share its web process, start loading then, so that they do not hold up that
// paint.
constexpr const char* kMainPainted = "quillo-painted";
constexpr const char* kMainPaintedScript = R"JS((() => {
  const tell = () => window.webkit.messageHandlers["quillo-painted"].postMessage("");
  try {
    new PerformanceObserver((list, observer) => {
      if (!list.getEntriesByName("first-contentful-paint").length) return;
      observer.disconnect();
      tell();
    }).observe({ type: "paint", buffered: true });
  } catch {
    tell();
  }
})();)JS";
// After a window is given the focus, how often and how many times it is looked at until it holds
// the keyboard: a window manager may refuse the request, the X server drops one that is older
// than the last change of focus.
constexpr guint kFocusCheckMs = 50;
constexpr int kFocusChecks = 20;

}  // namespace

OpResult GtkWebWindow::set_icon(const Image& icon) {
  if (!alive_) return std::unexpected("window closed: " + config_.label);
  // The latest call's icon is the one the window keeps, whichever is scaled first.
  const unsigned call = ++icon_calls_;
  const auto set = [this, call, keep = self_.lock()](std::shared_ptr<const ScaledIcon> scaled) {
    (void)act([this, call, scaled = std::move(scaled)](GtkWindow* w) {
      if (scaled && call == icon_calls_.load()) scaled->set_on(w);
    });
  };
  if (auto found = icon_cache().find(icon)) {
    set(std::move(found));
  } else if (!g_main_context_is_owner(g_main_context_default())) {
    set(icon_cache().scale(icon));
  } else {
    // The main thread goes on with the windows and pages meanwhile.
    desktop_.run_aside([set, icon]() { set(icon_cache().scale(icon)); });
  }
  return {};
}

void GtkWebWindow::build(WebKitWebContext* context, WebKitWebView* related, bool load_now) {
  content_ = webkit_user_content_manager_new();
  std::string script = bridge_shim(config_.label, js_call(embedded_text::gtk_transport, {}));
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);
  if (!desktop_.options().page_script.empty()) {
    WebKitUserScript* extra =
        webkit_user_script_new(desktop_.options().page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, extra);
    webkit_user_script_unref(extra);
  }
  if (config_.label == kMainWindow) {
    WebKitUserScript* painted =
        webkit_user_script_new(kMainPaintedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, painted);
    webkit_user_script_unref(painted);
    g_signal_connect(content_, (std::string("script-message-received::") + kMainPainted).c_str(),
                     G_CALLBACK(on_main_painted), this);
    webkit_user_content_manager_register_script_message_handler(content_, kMainPainted);
  }
  g_signal_connect(content_, "script-message-with-reply-received::quillo", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_, std::string(kMessageHandler).c_str(), nullptr);

  auto* object = related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                        content_, nullptr)
                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        content_, nullptr);
  view_ = WEBKIT_WEB_VIEW(object);
  g_object_unref(content_);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The setup wizard's particle background draws with WebGL 1 (software GL where no GPU is).
  webkit_settings_set_enable_webgl(settings, TRUE);
  // Copying from a page (a row's "Copy issue key") needs this: the write may come after the
  // menu's click has been handled, when WebKit no longer counts it as the user's gesture. It lets
  // a page read the clipboard too; only the program's own pages run here (navigation elsewhere
  // is refused), and none of them reads it.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "event", G_CALLBACK(on_input), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_ended), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  apply_look();
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(config_.width), static_cast<int>(config_.height));
  if (config_.min_width || config_.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config_.min_width.value_or(0));
    hints.min_height = static_cast<int>(config_.min_height.value_or(0));
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window_, config_.resizable);
  gtk_window_set_decorated(window_, config_.decorations);
  gtk_window_set_keep_above(window_, config_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
  gtk_window_set_accept_focus(window_, config_.focusable);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(GTK_WIDGET(window_));
  // The X server fills a window with its background the moment it maps, before GTK's first
  // draw: without one of its own that first frame is black.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
      gdk && background_ && background_->alpha == 1) {
    const GdkRGBA fill{background_->red, background_->green, background_->blue, 1};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdk, &fill);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  if (load_now) load_page();
}

void GtkWebWindow::load_page() {
  std::string uri = std::string(kPageOrigin) + "/" + config_.url;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void GtkWebWindow::on_main_painted(WebKitUserContentManager*, gpointer, gpointer self) {
  static_cast<GtkWebWindow*>(self)->desktop_.load_waiting_pages();
}

// The window and its web view show the page's background from the first frame, before the
// web process has painted anything; a transparent window where the screen composites gets an
// alpha visual and a clear fill instead, so the page's rounded card has no corners around it.
void GtkWebWindow::apply_look() {
  const auto& colours = desktop_.options().start_colours;
  if (!colours) return;
  bool dark = false;
  if (colours->dark_mode) {
    dark = *colours->dark_mode;
  } else {
    gboolean prefers_dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
    dark = prefers_dark != FALSE;
  }
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  GdkVisual* alpha_visual = screen ? gdk_screen_get_rgba_visual(screen) : nullptr;
  const WindowLook look = window_look(config_.transparent, screen && gdk_screen_is_composited(screen),
                                      alpha_visual != nullptr, dark ? colours->dark : colours->light);
  if (look.rgba_visual) gtk_widget_set_visual(GTK_WIDGET(window_), alpha_visual);
  background_ = look.background;
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
  const GdkRGBA fill{look.background.red, look.background.green, look.background.blue, look.background.alpha};
  webkit_web_view_set_background_color(view_, &fill);
}

gboolean GtkWebWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer self) {
  const Rgba fill = static_cast<GtkWebWindow*>(self)->background_.value_or(Rgba{});
  cairo_save(cr);
  cairo_set_source_rgba(cr, fill.red, fill.green, fill.blue, fill.alpha);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void GtkWebWindow::deliver(const platform::OrderedJson& message) {
  if (!view_) return;
  desktop_.pages_worked();
  std::string script =
      "window.__QUILLO_DELIVER__&&window.__QUILLO_DELIVER__(" + platform::json_text(message) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  auto keep = w->self_.lock();
  if (w->desktop_.window_event(*w, WindowEventKind::close_requested) == CloseVerdict::prevent) return TRUE;
  w->alive_ = false;
  w->desktop_.window_event(*w, WindowEventKind::destroyed);
  GtkWindow* window = w->window_;
  w->window_ = nullptr;
  w->view_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(window));
  g_object_unref(window);
  return TRUE;
}

// Records the press for a window move the page may ask for; the view still gets the event.
gboolean GtkWebWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    w->press_ = {event->button, event->x_root, event->y_root, event->time, true};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    w->press_.held = false;
  }
  return FALSE;
}

// A web process that crashed or went past its memory limit leaves the window blank: the page
// loads again in a new one (it reads its state from the core as at any start). One that ends
// again and again is left ended, so that a page that crashes it cannot keep the program busy.
void GtkWebWindow::on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !w->alive_) return;
  constexpr auto kWithin = std::chrono::minutes(1);
  constexpr std::size_t kMostReloads = 3;
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(w->ended_, [&](auto at) { return now - at > kWithin; });
  w->ended_.push_back(now);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit";
  if (w->ended_.size() > kMostReloads) {
    report_failure("web page " + w->config_.label,
                   std::string("its web process ") + why + " again; the page is not loaded again");
    return;
  }
  report_failure("web page " + w->config_.label,
                 std::string("its web process ") + why + "; loading the page again");
  std::string uri = std::string(kPageOrigin) + "/" + w->config_.url;
  webkit_web_view_load_uri(view, uri.c_str());
}

gboolean GtkWebWindow::on_input(GtkWidget*, GdkEvent* event, gpointer self) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_MOTION_NOTIFY:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
      static_cast<GtkWebWindow*>(self)->desktop_.saw_input();
      break;
    default:
      break;
  }
  return FALSE;
}

gboolean GtkWebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  w->desktop_.window_event(*w, WindowEventKind::focused);
  return FALSE;
}

gboolean GtkWebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  w->desktop_.window_event(*w, WindowEventKind::unfocused);
  return FALSE;
}

// Raises the window and gives it the keyboard. Under X it is presented with the time of the click
// that asked for it, the tray host's where it passed one on and else the X server's time now: a
// request with an older time (the toolkit's own default, the last input in the program's windows)
// loses against the focus another program took since, with a window manager and without one.
// A moment later the window is looked at, and while it is shown but not holding the keyboard, the
// focus is set on it directly: the user asked for the window, and a window manager that keeps the
// focus elsewhere would leave the typed keys with another program.
void GtkWebWindow::take_focus(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) {
    gtk_window_present(w);
    return;
  }
  guint32 time = desktop_.recent_click_time();
  if (time == 0) time = gdk_x11_get_server_time(gdk);
  gdk_x11_window_set_user_time(gdk, time);
  gtk_window_present_with_time(w, time);
  g_timeout_add_full(G_PRIORITY_DEFAULT, kFocusCheckMs, &GtkWebWindow::check_focus,
                     new FocusCheck{self_, ++focus_request_, kFocusChecks},
                     [](gpointer data) { delete static_cast<FocusCheck*>(data); });
}

gboolean GtkWebWindow::check_focus(gpointer data) {
  auto* check = static_cast<FocusCheck*>(data);
  auto window = check->window.lock();
  if (!window || !window->alive_ || !window->window_ || check->request != window->focus_request_)
    return G_SOURCE_REMOVE;
  GtkWindow* w = window->window_;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gdk || !gtk_widget_get_visible(GTK_WIDGET(w)) || holds_keyboard(gdk)) return G_SOURCE_REMOVE;
  if (gdk_window_is_viewable(gdk)) {
    GdkDisplay* display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), RevertToParent,
                   gdk_x11_get_server_time(gdk));
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  return --check->left > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  // An export's link to a file its page made is a download, never a page to show.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_blob(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // A link the user followed opens in the browser; nothing else leaves the program.
  if (is_external_url(uri) && webkit_navigation_action_is_user_gesture(action))
    w->desktop_.opened_external(uri);
  return TRUE;
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "a bridge message must be a JSON text");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string body(text ? text : "");
  g_free(text);
  w->desktop_.invoke(*w, body, reply, jsc_value_get_context(value));
  return TRUE;
}

}  // namespace quillo::desktop::gtk
