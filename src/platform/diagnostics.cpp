#include "platform/diagnostics.h"

#include <cstdio>
#include <regex>

namespace quillo::platform {

std::string scrub_secrets(std::string_view text) {
  static const std::regex authorization(R"re((authorization"?\s*[:=]\s*"?)[^"\r\n,}]*)re", std::regex::icase);
  static const std::regex credentials(R"re(\b(basic|bearer)\s+[A-Za-z0-9._~+/=-]+)re", std::regex::icase);
  static const std::regex keyed(
      R"re((\b(?:api_?token|access_?token|refresh_?token|id_?token|token|code|password|secret|client_?secret)"?\s*[:=]\s*"?)[^"&\s,}]+)re",
      std::regex::icase);
  static const std::regex atlassian(R"re(ATATT[A-Za-z0-9_=+/-]+)re");
  // The decoded form of a Basic credential, as an answer that echoes it shows it.
  static const std::regex email_pair(R"re(([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+):[^\s"'&,}\]]+)re");
  std::string out(text);
  out = std::regex_replace(out, authorization, "$1[redacted]");
  out = std::regex_replace(out, credentials, "$1 [redacted]");
  out = std::regex_replace(out, keyed, "$1[redacted]");
  out = std::regex_replace(out, atlassian, "[redacted]");
  out = std::regex_replace(out, email_pair, "$1:[redacted]");
  return out;
}

void diag_line(std::string_view line) {
  std::string text = scrub_secrets(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string stored_error_text(std::string_view text) {
  std::string out = scrub_secrets(text);
  if (out.size() <= MAX_STORED_ERROR_CHARS) return out;
  std::size_t cut = MAX_STORED_ERROR_CHARS;
  // Step back over continuation bytes so that the kept text stays valid UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  out += "\xE2\x80\xA6";
  return out;
}

}  // namespace quillo::platform
