#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "platform/app.h"

// Downloads the pages start (an export's link click) go to the user's XDG download folder, under a
// file of their own; the pages hear where each one went.
namespace quillo::desktop::gtk {

// Tells the pages of a download's end: "download-finished" {path, fileName} or
// "download-failed" {fileName, error}. Called on the GTK thread.
using DownloadNotice = std::function<void(std::string_view event, const platform::OrderedJson& payload)>;

// Handles every download of the web views of `context` for as long as the context lives.
void watch_downloads(WebKitWebContext* context, DownloadNotice notice);

// Whether a navigation goes to an object URL one of the own pages made (a file they hand out).
bool is_own_blob(std::string_view uri);

}  // namespace quillo::desktop::gtk
