/*
 * Follows each WebKit download of a context from start to end and reports the result through one
 * shared notice. on_started hangs a DownloadState on the download object; the later signal
 * handlers fetch it from there, so it must be attached before they are connected. Choosing the
 * destination fills in the path, and exactly that path is later reported or removed. The failed
 * flag keeps a download to one failure notice and no finish notice after it.
 */
#include "desktop/gtk/downloads.h"

#include <filesystem>
#include <memory>
#include <string>

#include "desktop/base_names.h"
#include "desktop/download_folder.h"
#include "desktop/gtk/gtk_desktop.h"
#include "platform/core_events.h"

namespace quillo::desktop::gtk {

namespace {

// What one download needs between its signals; freed with the download.
struct DownloadState {
  std::shared_ptr<DownloadNotice> notice;
  std::filesystem::path path;
  // Set before a failure is told, because WebKit emits "failed" after a cancel and "finished"
  // after any failure; both handlers then return early.
  bool failed = false;
};

constexpr const char* kStateKey = "quillo-download";

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

// The handlers are called from GLib's C code, which an exception must not cross, so one thrown by
// the notice is reported here instead.
void tell(const DownloadState& state, std::string_view event, const platform::OrderedJson& payload) {
  try {
    (*state.notice)(event, payload);
  } catch (const std::exception& e) {
    report_failure("download notice", e.what());
  }
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto* state = state_of(download);
  if (!state) return FALSE;
  std::string name = safe_download_name(suggested ? suggested : "");
  auto folder = user_download_folder_from_environment();
  auto path = folder ? reserve_download_file(*folder, name)
                     : std::expected<std::filesystem::path, std::string>(
                           std::unexpected(std::string("no home folder to download into")));
  if (!path) {
    // webkit_download_cancel() leads to on_failed, which would tell the pages a second time, with
    // the cancellation in place of the real cause.
    state->failed = true;
    tell(*state, platform::events::kDownloadFailed, {{"fileName", name}, {"error", path.error()}});
    webkit_download_cancel(download);
    return TRUE;
  }
  state->path = *path;
  // The file was just created empty and exclusively for this download, so writing over it
  // replaces nothing of the user's.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, path->c_str());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  auto* state = state_of(download);
  if (!state || state->failed) return;
  state->failed = true;
  std::error_code ec;
  // The path is empty until a file has been reserved, so a failure before that has nothing to
  // remove. The error code keeps a failed removal from throwing.
  if (!state->path.empty()) std::filesystem::remove(state->path, ec);  // a part of a file helps no one
  tell(*state, platform::events::kDownloadFailed,
       {{"fileName", state->path.filename().string()},
        {"error", error ? error->message : "the download failed"}});
}

void on_finished(WebKitDownload* download, gpointer) {
  auto* state = state_of(download);
  if (!state || state->failed || state->path.empty()) return;
  tell(*state, platform::events::kDownloadFinished,
       {{"path", state->path.string()}, {"fileName", state->path.filename().string()}});
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* notice = static_cast<std::shared_ptr<DownloadNotice>*>(data);
  // The state copies the shared pointer, so a download still running can tell its end even after
  // the context has dropped its handler data.
  g_object_set_data_full(G_OBJECT(download), kStateKey, new DownloadState{*notice, {}, false},
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void watch_downloads(WebKitWebContext* context, DownloadNotice notice) {
  auto* data = new std::shared_ptr<DownloadNotice>(std::make_shared<DownloadNotice>(std::move(notice)));
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_started), data,
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<DownloadNotice>*>(p); },
      GConnectFlags{});
}

bool is_own_blob(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  if (!uri.starts_with(kBlob)) return false;
  uri.remove_prefix(kBlob.size());
  // The slash must follow the origin directly: "blob:" + origin + "/id" passes, while a longer
  // host that merely begins with the same text does not. The size check comes first so the index
  // stays in range.
  return uri.starts_with(kPageOrigin) && uri.size() > kPageOrigin.size() && uri[kPageOrigin.size()] == '/';
}

}  // namespace quillo::desktop::gtk
