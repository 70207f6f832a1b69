#include "desktop/update_fetch.h"

#include <curl/curl.h>

namespace quillo::desktop {

namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  std::size_t n = size * count;
  if (body->size() + n > kMaxManifestBytes) return 0;  // aborts the transfer
  body->append(data, n);
  return n;
}

bool is_loopback_http(const std::string& url) {
  return url.starts_with("http://127.0.0.1:") || url.starts_with("http://localhost:");
}

}  // namespace

UpdateFetch curl_update_fetch() {
  return [](const std::string& url) -> std::expected<std::string, UpdateError> {
    // Updates come over TLS; plain http only from this machine (a test server).
    if (!url.starts_with("https://") && !is_loopback_http(url))
      return std::unexpected(UpdateError{UpdateErrorKind::network, "the update endpoint must use https"});
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(UpdateError{UpdateErrorKind::network, "no HTTP client"});
    std::string body;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return std::unexpected(UpdateError{UpdateErrorKind::network, curl_easy_strerror(rc)});
    if (status < 200 || status >= 300)
      return std::unexpected(UpdateError{UpdateErrorKind::status, "HTTP " + std::to_string(status)});
    return body;
  };
}

}  // namespace quillo::desktop
