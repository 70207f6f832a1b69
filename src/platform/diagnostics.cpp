#include "platform/diagnostics.h"

#include <array>
#include <cstdio>

namespace quillo::platform {
namespace {

// The scrubber is a set of plain scanners rather than regular expressions: a
// backtracking regex engine recurses once per character, so a long error text
// from a peer took seconds and, past some 40,000 characters, overflowed the
// stack. Each pass below reads the text once (every inner scan stops at a byte
// that ends its run, and the outer loop resumes after it), so the whole scrub
// is linear in the text.

bool is_word(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_icase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[at + i]) != word[i]) return false;
  return true;
}

template <typename Pred>
std::size_t skip(std::string_view text, std::size_t at, Pred pred) {
  while (at < text.size() && pred(text[at])) ++at;
  return at;
}

// A match at one position: the text kept before "[redacted]" and where the
// match ends. `keep_end` == npos means no match.
struct Match {
  std::size_t keep_end = std::string_view::npos;
  std::size_t end = 0;
  std::string_view between;  // put between the kept text and "[redacted]"
};

// One pass: every leftmost, non-overlapping match is replaced by its kept
// prefix, `between` and "[redacted]".
template <typename MatchAt>
std::string replace_all(std::string_view text, MatchAt match_at) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Match m = match_at(text, i);
    if (m.keep_end == std::string_view::npos) {
      out.push_back(text[i++]);
      continue;
    }
    out.append(text.substr(i, m.keep_end - i));
    out.append(m.between);
    out.append("[redacted]");
    i = m.end;
  }
  return out;
}

// After a key: an optional quote, spaces, ':' or '=', spaces, an optional quote.
// Returns where the value starts, or npos.
std::size_t after_separator(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '"') ++at;
  at = skip(text, at, is_space);
  if (at >= text.size() || (text[at] != ':' && text[at] != '=')) return std::string_view::npos;
  at = skip(text, at + 1, is_space);
  if (at < text.size() && text[at] == '"') ++at;
  return at;
}

// `authorization` (any case), then the separator; the value runs to a quote,
// a line end, a comma or a closing brace and may be empty.
Match authorization_at(std::string_view text, std::size_t at) {
  constexpr std::string_view key = "authorization";
  if (!starts_with_icase(text, at, key)) return {};
  const std::size_t value = after_separator(text, at + key.size());
  if (value == std::string_view::npos) return {};
  const std::size_t end =
      skip(text, value, [](char c) { return c != '"' && c != '\r' && c != '\n' && c != ',' && c != '}'; });
  return {value, end, {}};
}

bool is_credential_char(char c) {
  return is_word(c) || c == '.' || c == '~' || c == '+' || c == '/' || c == '=' || c == '-';
}

// "Basic" or "Bearer" (any case) starting a word, spaces, a credential: kept
// as the scheme, one space and the mark.
Match credential_at(std::string_view text, std::size_t at) {
  if (at > 0 && is_word(text[at - 1])) return {};
  for (std::string_view scheme : {std::string_view("basic"), std::string_view("bearer")}) {
    if (!starts_with_icase(text, at, scheme)) continue;
    const std::size_t spaces_end = skip(text, at + scheme.size(), is_space);
    if (spaces_end == at + scheme.size()) continue;
    const std::size_t end = skip(text, spaces_end, is_credential_char);
    if (end == spaces_end) continue;
    return {at + scheme.size(), end, " "};
  }
  return {};
}

// A secret-bearing key starting a word (JSON, form and query forms), the
// separator and a value of at least one character.
Match keyed_at(std::string_view text, std::size_t at) {
  static constexpr std::array<std::string_view, 14> keys = {
      "api_token",    "apitoken", "access_token",  "accesstoken", "refresh_token",
      "refreshtoken", "id_token", "idtoken",       "token",       "code",
      "password",     "secret",   "client_secret", "clientsecret"};
  if (at > 0 && is_word(text[at - 1])) return {};
  auto try_key = [&](std::string_view key) -> Match {
    if (!starts_with_icase(text, at, key)) return {};
    const std::size_t value = after_separator(text, at + key.size());
    if (value == std::string_view::npos) return {};
    const std::size_t end = skip(
        text, value, [](char c) { return c != '"' && c != '&' && !is_space(c) && c != ',' && c != '}'; });
    if (end == value) return {};
    return {value, end, {}};
  };
  for (std::string_view key : keys)
    if (Match m = try_key(key); m.keep_end != std::string_view::npos) return m;
  return {};
}

// An Atlassian API token: "ATATT" and at least one token character.
Match atlassian_at(std::string_view text, std::size_t at) {
  constexpr std::string_view prefix = "ATATT";
  if (text.substr(at, prefix.size()) != prefix) return {};
  const std::size_t end = skip(text, at + prefix.size(), [](char c) {
    return is_word(c) || c == '=' || c == '+' || c == '/' || c == '-';
  });
  if (end == at + prefix.size()) return {};
  return {at, end, {}};
}

bool is_local_char(char c) { return is_word(c) || c == '.' || c == '%' || c == '+' || c == '-'; }
bool is_domain_char(char c) { return (is_word(c) && c != '_') || c == '.' || c == '-'; }

// The decoded form of a Basic credential, as an answer that echoes it shows
// it: `local@domain:secret`, kept up to the colon. Scanned '@' by '@': the
// local part is the run of local characters before it (never reaching back
// past the previous match), so every byte is looked at a bounded number of
// times.
std::string scrub_email_pairs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t at = 0;
  while ((at = text.find('@', at)) != std::string_view::npos) {
    std::size_t local = at;
    while (local > copied && is_local_char(text[local - 1])) --local;
    const std::size_t domain_end = skip(text, at + 1, is_domain_char);
    const bool shaped =
        local < at && domain_end > at + 1 && domain_end < text.size() && text[domain_end] == ':';
    const std::size_t value_end = shaped ? skip(text, domain_end + 1,
                                                [](char c) {
                                                  return !is_space(c) && c != '"' && c != '\'' && c != '&' &&
                                                         c != ',' && c != '}' && c != ']';
                                                })
                                         : 0;
    // A value an earlier pass already marked ("[redacted]", whose ']' ends
    // the value's run) stays as it is: marking it again left "[redacted]]".
    const bool marked = shaped && text.substr(domain_end + 1, value_end - domain_end - 1) == "[redacted" &&
                        value_end < text.size() && text[value_end] == ']';
    if (!shaped || value_end == domain_end + 1 || marked) {
      at = domain_end > at + 1 ? domain_end : at + 1;
      continue;
    }
    out.append(text.substr(copied, domain_end + 1 - copied));
    out.append("[redacted]");
    copied = at = value_end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string scrub_secrets(std::string_view text) {
  std::string out = replace_all(text, authorization_at);
  out = replace_all(out, credential_at);
  out = replace_all(out, keyed_at);
  out = replace_all(out, atlassian_at);
  return scrub_email_pairs(out);
}

void diag_line(std::string_view line) {
  std::string text = scrub_secrets(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string cut_error_text(std::string_view text) {
  if (text.size() <= MAX_STORED_ERROR_CHARS) return std::string(text);
  std::size_t cut = MAX_STORED_ERROR_CHARS;
  // Step back over continuation bytes so that the kept text stays valid UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += "\xE2\x80\xA6";
  return out;
}

std::string stored_error_text(std::string_view text) {
  // Cut before the scan, so that a megabyte answer costs what its first
  // kilobyte does; cut again, as a mark can make the scrubbed text longer.
  const std::string scrubbed = scrub_secrets(cut_error_text(text));
  if (scrubbed.size() <= MAX_STORED_ERROR_CHARS + 3) return scrubbed;
  return cut_error_text(scrubbed);
}

}  // namespace quillo::platform
