// The program's module in the pages' web process. WebKit loads it from the program's
// lib/quillo/web-extensions folder into the one web process that runs both windows' pages.
//
// It answers one request of the program: "quillo:collect-garbage" runs a full collection of
// the pages' JavaScript heap now and hands the freed C heap back to the system. The engine
// on its own collects mostly its young generation and keeps what older objects became
// garbage until a rare full collection, so a page that works all day holds far more memory
// than it uses; the program asks at quiet moments instead (gtk_desktop.cpp).
//
// The reply carries (full): whether a full collection ran (the engine's synchronous
// collection is a C function it exports without a public header; where it is missing the
// public call only hints at a collection).
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr const char* kCollect = "quillo:collect-garbage";

using CollectNow = void (*)(JSContextRef);

// The engine's full, synchronous collection, looked up once.
CollectNow full_collection() {
  static const CollectNow found =
      reinterpret_cast<CollectNow>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  return found;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kCollect) != 0) return FALSE;
  bool full = false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context =
      webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) {
    if (CollectNow collect = full_collection()) {
      collect(context);
      full = true;
    } else {
      JSGarbageCollect(context);
    }
  }
  malloc_trim(0);
  webkit_user_message_send_reply(message, webkit_user_message_new(kCollect, g_variant_new("(b)", full)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
