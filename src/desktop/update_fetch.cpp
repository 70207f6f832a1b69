/*
 * Fetches update manifests and packages over HTTP with libcurl. Both functions return a callable
 * that checks the address, sets up its own curl handle for one blocking transfer and turns the
 * result into an UpdateError or success. A manifest is gathered in memory up to a fixed limit,
 * while a package is passed on piece by piece to the caller's callbacks. Limits are enforced
 * inside the write callbacks, which stop a transfer by taking fewer bytes than curl offered.
 */
#include "desktop/update_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace quillo::desktop {

namespace {

// 1 << 20 is 1,048,576 bytes. The size is tested before appending, so the body can reach this
// limit but not pass it; a larger manifest ends as a network error, because curl reports the
// refused write.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  std::size_t n = size * count;
  if (body->size() + n > kMaxManifestBytes) return 0;  // aborts the transfer
  body->append(data, n);
  return n;
}

}  // namespace

bool is_allowed_update_url(const std::string& url) {
  // The comparison is case-sensitive, so a scheme in capitals fails both prefix tests and is
  // refused.
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  // Parsed, not compared by prefix: "http://127.0.0.1:1@other-host/" names
  // another host behind a user part.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    // curl allocates the text, so it is copied and then released with curl's own function.
    curl_free(text);
    return out;
  };
  if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS)) return false;
  const auto host = part(CURLUPART_HOST);
  // The host part comes without the port, so a local server may listen on any port. The whole host
  // must be equal: a longer name that merely begins with "localhost" is refused.
  return part(CURLUPART_SCHEME) == "http" && (host == "127.0.0.1" || host == "localhost");
}

namespace {

// Updates come over TLS; plain http only from this machine (a test server).
std::expected<void, UpdateError> check_scheme(const std::string& url, std::string_view what) {
  if (is_allowed_update_url(url)) return {};
  return std::unexpected(
      UpdateError{UpdateErrorKind::network, "the " + std::string(what) + " must use https"});
}

// What every update request shares: protocols, redirects (https only), time limits.
void common_options(CURL* curl, const std::string& url) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // check_scheme sees only the first address, so the rule for later hops has to be set here. A
  // local http server can therefore redirect to https, but not to another http address.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  // Keeps curl from using signals for its timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

// Carries the limits and callbacks into stream_package and the reason for a stop back out. The
// pointers are borrowed and need to stay valid only while curl_easy_perform runs.
struct PackageSink {
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool started = false;
  bool too_large = false;
  bool aborted = false;
  CURL* curl = nullptr;
  const std::function<void(std::optional<std::uint64_t>)>* on_start = nullptr;
  const std::function<bool(std::string_view)>* on_chunk = nullptr;
};

std::size_t stream_package(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<PackageSink*>(user);
  std::size_t n = size * count;
  if (!sink->started) {
    sink->started = true;
    // Stays negative when the server announces no length; on_start then gets nullopt. An announced
    // length above the limit stops the transfer before on_start or on_chunk is called.
    curl_off_t length = -1;
    curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && static_cast<std::uint64_t>(length) > sink->max_bytes) {
      sink->too_large = true;
      return 0;
    }
    (*sink->on_start)(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                  : std::nullopt);
  }
  // The real bytes are counted as well, since the announced length may be absent. With a limit of
  // 100, pieces of 60 and 50 make 110, so the second is refused before on_chunk sees it; exactly
  // 100 would pass.
  sink->received += n;
  if (sink->received > sink->max_bytes) {
    sink->too_large = true;
    return 0;
  }
  if (!(*sink->on_chunk)(std::string_view(data, n))) {
    sink->aborted = true;
    return 0;
  }
  return n;
}

}  // namespace

UpdateFetch curl_update_fetch() {
  return [](const std::string& url) -> std::expected<std::string, UpdateError> {
    if (auto scheme = check_scheme(url, "update endpoint"); !scheme) return std::unexpected(scheme.error());
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(UpdateError{UpdateErrorKind::network, "no HTTP client"});
    std::string body;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    common_options(curl, url);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Covers the whole transfer, unlike the package download, which limits only connecting and
    // stalling.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // The status must be read before the cleanup, which destroys the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return std::unexpected(UpdateError{UpdateErrorKind::network, curl_easy_strerror(rc)});
    if (status < 200 || status >= 300)
      return std::unexpected(UpdateError{UpdateErrorKind::status, "HTTP " + std::to_string(status)});
    return body;
  };
}

// On success on_start has run once, before the first on_chunk. After a failure the caller may
// already hold some pieces, so they count as a package only when the result is a success.
PackageDownload curl_package_download() {
  return [](const std::string& url, std::uint64_t max_bytes,
            const std::function<void(std::optional<std::uint64_t>)>& on_start,
            const std::function<bool(std::string_view)>& on_chunk) -> std::expected<void, UpdateError> {
    if (auto scheme = check_scheme(url, "package address"); !scheme) return std::unexpected(scheme.error());
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(UpdateError{UpdateErrorKind::network, "no HTTP client"});
    PackageSink sink;
    sink.max_bytes = max_bytes;
    sink.curl = curl;
    sink.on_start = &on_start;
    sink.on_chunk = &on_chunk;
    common_options(curl, url);
    // No overall time limit for a large package; a stalled one ends after 60 s
    // below 1 byte a second.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // Makes a status of 400 or above fail the transfer, so a server's error page does not reach
    // on_chunk as package data.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Larger pieces than the 16 KiB default: fewer writes and hash updates.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, stream_package);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // The flags come before `rc`, because curl reports both kinds of stop as the same write error.
    if (sink.too_large)
      return std::unexpected(UpdateError{
          UpdateErrorKind::download, "the package is larger than " + std::to_string(max_bytes) + " bytes"});
    if (sink.aborted)
      return std::unexpected(UpdateError{UpdateErrorKind::download, "the download was stopped"});
    if (rc == CURLE_HTTP_RETURNED_ERROR)
      return std::unexpected(UpdateError{UpdateErrorKind::status, "HTTP " + std::to_string(status)});
    // The connection ended before the announced length was reached.
    if (rc == CURLE_PARTIAL_FILE)
      return std::unexpected(UpdateError{UpdateErrorKind::download, "the package arrived incomplete"});
    if (rc != CURLE_OK) return std::unexpected(UpdateError{UpdateErrorKind::network, curl_easy_strerror(rc)});
    // Catches what FAILONERROR lets through, such as a 304, which curl itself treats as a success.
    if (status < 200 || status >= 300)
      return std::unexpected(UpdateError{UpdateErrorKind::status, "HTTP " + std::to_string(status)});
    // With an empty body the write callback may not run at all, so on_start is called here with a
    // length of 0.
    if (!sink.started) on_start(0);
    return {};
  };
}

}  // namespace quillo::desktop
