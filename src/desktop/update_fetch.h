#pragma once

#include "desktop/updater.h"

namespace quillo::desktop {

// Whether an update URL may be fetched: https, or plain http whose host is
// 127.0.0.1 or localhost with no user part.
bool is_allowed_update_url(const std::string& url);

// Fetches over https (or http from 127.0.0.1/localhost), at most 1 MiB.
UpdateFetch curl_update_fetch();

// Streams a package over https (or http from 127.0.0.1/localhost); redirects
// stay on https.
PackageDownload curl_package_download();

}  // namespace quillo::desktop
