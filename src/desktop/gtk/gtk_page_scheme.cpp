/*
 * Answers the web views in two ways. A resource request is resolved to an embedded file,
 * decompressed in memory and finished within the same call, with an error on failure. A page
 * message is parsed and passed to the bridge, whose answer goes back as JSON text on the main
 * thread, while channel messages travel separately by window label. bridge_ must be set before the
 * first message arrives.
 */
#include <webkit2/webkit2.h>

#include "desktop/base_names.h"
#include "desktop/gtk/gtk_desktop_impl.h"
#include "platform/json_parse.h"
#include "platform/json_writer.h"

// The pages' scheme (quillo://localhost/) served from the embedded files, and
// the pages' bridge messages handed to the command bridge.
namespace quillo::desktop::gtk {

void GtkDesktopImpl::serve(WebKitURISchemeRequest* request) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "/";
  auto fail = [request](const std::string& why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  if (!is_own_page(uri)) return fail("not found");
  if (path == "/" || path.empty()) path = "/index.html";
  const EmbeddedFile* file = context_.assets ? context_.assets->find(path) : nullptr;
  if (!file) return fail("not found: " + path);
  auto bytes = decompress(*file);
  if (!bytes) return fail(bytes.error());
  // The stream may be read after this function returns, so the content moves to the heap; the
  // GBytes deletes it when its last reference goes.
  auto* owned = new std::string(std::move(*bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  std::string mime(file->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // This call takes over `headers`, which is why they are not released with the other objects
  // below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void GtkDesktopImpl::invoke(GtkWebWindow& window, const std::string& body, WebKitScriptMessageReply* reply,
                            JSCContext* context) {
  pages_worked();
  // Both references are released by the task that `answer` posts, so `answer` must run exactly
  // once for each message: a second run would release them twice, none would leak them.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  // The answer travels back on the main thread through the reply; the view may be gone by then.
  auto answer = [reply, context, keep = shared_from_this()](std::string json) {
    on_main([reply, context, json = std::move(json)] {
      JSCValue* value = jsc_value_new_string(context, json.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    });
  };
  // Nesting deeper than the bridge allows is refused before it becomes a value.
  Json parsed = platform::parse_json<Json>(body).value_or(Json(Json::value_t::discarded));
  // Text that failed to parse arrives here as a discarded value, so it gets the same error as a
  // message of the wrong shape.
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    answer(Json{{"err", "the message must be a JSON object with a text `cmd`"}}.dump());
    return;
  }
  // Missing and null `args` both reach the command as an empty object.
  Json args = parsed.contains("args") && !parsed["args"].is_null() ? parsed["args"] : Json::object();
  std::string label = window.label();
  std::string origin = std::string(kPageOrigin);
  // Own pages, and a window without a view or address, count as kPageOrigin; another page is
  // reported to the bridge by its full address.
  if (const char* uri = window.view() ? webkit_web_view_get_uri(window.view()) : nullptr) {
    if (!is_own_page(uri)) origin = uri;
  }
  // The sink holds the desktop weakly and the window only by label, so a long-lived channel keeps
  // neither alive.
  Channel::Sink sink = [weak = weak_from_this(), label](
                           std::uint64_t id,
                           const platform::OrderedJson& message) -> std::expected<void, std::string> {
    auto d = weak.lock();
    if (!d) return std::unexpected(std::string("the window is gone"));
    d->emit_to_views(label, platform::OrderedJson{{"channel", id}, {"message", message}});
    return {};
  };
  bridge_->invoke(label, origin, parsed["cmd"].get<std::string>(), std::move(args), std::move(sink),
                  Reply([answer](Answer a) {
                    answer(a ? platform::answer_text("ok", std::move(*a))
                             : platform::answer_text("err", std::move(a.error())));
                  }));
}

}  // namespace quillo::desktop::gtk
