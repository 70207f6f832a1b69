#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillo::platform {

// Removes secrets from a text before it is sent, printed or stored:
// Authorization headers, Basic and Bearer credentials, e-mail:token pairs,
// values of token, code and password keys (JSON, form and query forms) and
// Atlassian API tokens.
std::string scrub_secrets(std::string_view text);

// Writes one diagnostic line to standard error, with its secrets removed.
// Every diagnostic line of the core goes through here.
void diag_line(std::string_view line);

// The longest error text kept in the database (a Jira answer body can be megabytes).
inline constexpr std::size_t MAX_STORED_ERROR_CHARS = 1000;

// A text cut to MAX_STORED_ERROR_CHARS bytes (never inside a UTF-8 sequence)
// with "…" marking the cut; shorter texts as they are. Long peer texts are cut
// with this before anything scans them.
std::string cut_error_text(std::string_view text);

// An error text as it may be stored: scrubbed, then cut to MAX_STORED_ERROR_CHARS
// bytes (never inside a UTF-8 sequence) with "…" marking the cut.
std::string stored_error_text(std::string_view text);

}  // namespace quillo::platform
