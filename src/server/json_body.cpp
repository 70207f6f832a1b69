/*
 * Turns request bodies and form text into typed payloads, or into the HTTP answer that refuses
 * them. A JSON body passes the content type check (415), then the parse (400), then the shape
 * check (422), and the first failure ends the work. The parse builds the value tree and notes
 * repeated keys under the path of their object; the shape readers look those notes up again, so
 * both sides must spell paths alike. Form text takes a separate route: it is split into pairs
 * first and decoded after, and each form function walks it through the same splitter.
 */
#include "server/json_body.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/json_parse.h"
#include "platform/utf8.h"

namespace quillo::server {

using nlohmann::json;

namespace {

// Builds the value while it is parsed, notes duplicate keys with their object's
// path, and stops at the depth limit.
class Builder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit Builder(ParsedJson& out) : out_(out) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(number_integer_t v) { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(json(v)); }
  bool string(string_t& v) { return put(json(std::move(v))); }
  bool binary(binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // A key arrives only inside an open object, so there is a top frame. The member before it is
  // already placed, which lets contains() see a repeat. Parsing goes on after a repeat, because
  // only the shape check knows whether that field matters.
  bool key(string_t& k) {
    Frame& top = frames_.back();
    if (top.value->contains(k)) out_.duplicates.emplace(top.path, k);
    top.key = std::move(k);
    return true;
  }
  // Returning false makes the parser give up; the message kept here becomes the detail of the 400
  // answer.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // An open container. The pointer leads into the tree under construction and stays valid because
  // a parent gets no new element while its child is open: an array that grows moves only children
  // that are already closed.
  struct Frame {
    json* value;
    std::string path;
    std::string key;
  };

  // Path of the value about to be placed, so it must be called before place(): an array's size is
  // then the index of the new element. With one ticket already stored under "tickets", the second
  // gets "tickets[1]", and an object key below it "tickets[1].issueKey".
  std::string child_path() const {
    const Frame& top = frames_.back();
    if (top.value->is_array()) return fmt::format("{}[{}]", top.path, top.value->size());
    return top.path.empty() ? top.key : top.path + "." + top.key;
  }

  // Puts a value at the current position and returns its address in the tree, which open() needs
  // for the new frame. With no frame open, the value is the root.
  json* place(json v) {
    if (frames_.empty()) {
      out_.value = std::move(v);
      return &out_.value;
    }
    Frame& top = frames_.back();
    if (top.value->is_array()) {
      top.value->push_back(std::move(v));
      return &top.value->back();
    }
    // A repeated key reaches the same slot again, so the last value wins in the tree; the repeat
    // survives only in the duplicates.
    json& slot = (*top.value)[top.key];
    slot = std::move(v);
    return &slot;
  }

  bool put(json v) {
    place(std::move(v));
    return true;
  }

  bool open(json container) {
    // Checked before the push, so exactly kMaxJsonDepth containers may be open at once and the
    // next one fails. The parser does not call parse_error() when a callback returns false, hence
    // the message is set here.
    if (frames_.size() >= kMaxJsonDepth) {
      error_ = fmt::format("nesting deeper than {} levels", kMaxJsonDepth);
      return false;
    }
    // Taken before place(), which would raise the array size and shift the index by one.
    std::string path = frames_.empty() ? std::string() : child_path();
    json* slot = place(std::move(container));
    frames_.push_back(Frame{slot, std::move(path), {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  ParsedJson& out_;
  // Innermost open container last; empty before the root is placed and again once it closes.
  std::vector<Frame> frames_;
  std::optional<std::string> error_;
};

// Sent to the peer: the first is the whole text of a 415, the other two are prefixes to which the
// detail is added.
constexpr std::string_view kUnsupported = "Expected request with `Content-Type: application/json`";
constexpr std::string_view kSyntax = "Failed to parse the request body as JSON";
constexpr std::string_view kShape = "Failed to deserialize the JSON body into the target type";

// Names the offending value in a refusal. Scalars show their content, containers only their kind,
// so a large list does not end up in the answer.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", v.get<double>());
    case json::value_t::string:
      return fmt::format("string {}", platform::json_text(v));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

struct ShapeError {
  std::string path;
  std::string message;
};

std::string member_path(const std::string& path, std::string_view member) {
  return path.empty() ? std::string(member) : path + "." + std::string(member);
}

struct Field {
  std::string_view name;
  bool required;
};

// The members of one record, object or array form; null where absent.
std::expected<std::vector<const json*>, ShapeError> record(const ParsedJson& body, const json& v,
                                                           const std::string& path, std::string_view name,
                                                           const std::vector<Field>& fields) {
  // Pointers lead into the parsed body, in the order of `fields`, and hold only as long as that
  // body lives.
  std::vector<const json*> found(fields.size(), nullptr);
  if (v.is_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Only repeats of the listed fields refuse the body; unknown members, repeated or not, are
      // ignored. `path` must match what Builder::child_path() made for this object, or the repeat
      // goes unnoticed.
      if (body.duplicates.contains({path, std::string(fields[i].name)}))
        return std::unexpected(ShapeError{member_path(path, fields[i].name),
                                          fmt::format("duplicate field `{}`", fields[i].name)});
      if (auto it = v.find(fields[i].name); it != v.end()) found[i] = &*it;
    }
  } else if (v.is_array()) {
    // The array form is positional, so optional fields belong at the end. With one required and
    // one optional field, lengths 1 and 2 pass, while 0 and 3 are refused with different messages.
    std::size_t required = 0;
    for (const auto& f : fields) required += f.required ? 1 : 0;
    if (v.size() < required)
      return std::unexpected(
          ShapeError{path, fmt::format("invalid length {}, expected struct {} with {} element{}", v.size(),
                                       name, required, required == 1 ? "" : "s")});
    if (v.size() > fields.size())
      return std::unexpected(
          ShapeError{path, fmt::format("invalid length {}, expected fewer elements in array", v.size())});
    for (std::size_t i = 0; i < v.size(); ++i) found[i] = &v[i];
  } else {
    return std::unexpected(
        ShapeError{path, fmt::format("invalid type: {}, expected struct {}", describe(v), name)});
  }
  // Needed for the object form, where an absent member is still null here. After it, callers may
  // dereference required entries without a check.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!found[i] && fields[i].required)
      return std::unexpected(ShapeError{path, fmt::format("missing field `{}`", fields[i].name)});
  return found;
}

// Follows the form the record came in: the second field of a record at "tickets[0]" is
// "tickets[0].issueSummary" for an object and "tickets[0][1]" for an array.
std::string field_path(const json& v, const std::string& path, std::string_view member, std::size_t index) {
  return v.is_array() ? fmt::format("{}[{}]", path, index) : member_path(path, member);
}

std::expected<std::string, ShapeError> text(const json& v, std::string path) {
  if (!v.is_string())
    return std::unexpected(
        ShapeError{std::move(path), fmt::format("invalid type: {}, expected a string", describe(v))});
  return v.get<std::string>();
}

std::expected<VisibleTicketInput, ShapeError> ticket(const ParsedJson& body, const json& v,
                                                     const std::string& path) {
  auto m = record(body, v, path, "VisibleTicketInput", {{"issueKey", true}, {"issueSummary", true}});
  if (!m) return std::unexpected(m.error());
  auto key = text(*(*m)[0], field_path(v, path, "issueKey", 0));
  if (!key) return std::unexpected(key.error());
  auto summary = text(*(*m)[1], field_path(v, path, "issueSummary", 1));
  if (!summary) return std::unexpected(summary.error());
  return VisibleTicketInput{std::move(*key), std::move(*summary)};
}

// Content type, then syntax; the parsed body or the refusal.
std::expected<ParsedJson, HttpResponse> parse_body(const HttpRequest& request) {
  // Checked before the parse, so a body of another type gets 415 even when it is malformed too.
  const std::string* type = request.header("Content-Type");
  if (!type || !is_json_content_type(*type))
    return std::unexpected(text_answer(415, std::string(kUnsupported)));
  auto parsed = parse_json_text(request.body);
  if (!parsed) return std::unexpected(text_answer(400, fmt::format("{}: {}", kSyntax, parsed.error())));
  return std::move(*parsed);
}

// An error at the root has an empty path, which is left out. A number as the second ticket's key
// gives the detail "tickets[1].issueKey: invalid type: integer `5`, expected a string".
HttpResponse shape_refusal(const ShapeError& e) {
  return text_answer(422, e.path.empty() ? fmt::format("{}: {}", kShape, e.message)
                                         : fmt::format("{}: {}: {}", kShape, e.path, e.message));
}

template <class T, class Read>
std::expected<T, HttpResponse> read_payload(const HttpRequest& request, Read read) {
  // The body is a local that the reader's pointers lead into, so a reader must return a payload
  // that owns its strings.
  auto body = parse_body(request);
  if (!body) return std::unexpected(body.error());
  std::expected<T, ShapeError> payload = read(*body);
  if (!payload) return std::unexpected(shape_refusal(payload.error()));
  return std::move(*payload);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it stays as it is, so decoding cannot fail. The result may
// hold any byte, including ones that are not valid UTF-8.
std::string form_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, a '+'. Skipping both digits keeps that decoded '+' from
      // being read again as a space.
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

template <class Visit>
void for_each_pair(std::string_view text, Visit visit) {
  std::size_t start = 0;
  // The last pair sets start to size + 1, which ends the loop; empty text runs one round and
  // visits nothing.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = text.substr(start, end - start);
    // Empty pairs are skipped: "a=1&&b" visits ("a", "1") and ("b", "").
    if (!pair.empty()) {
      // Splitting comes before decoding, so an encoded '&' or '=' stays data. Only the first '='
      // divides: "a=b=c" has the value "b=c".
      std::size_t eq = pair.find('=');
      visit(form_decode(pair.substr(0, eq)),
            eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
}

}  // namespace

std::expected<ParsedJson, std::string> parse_json_text(std::string_view text) {
  ParsedJson out;
  Builder builder(out);
  // The flags demand that the text ends after one value and treat comments as errors.
  bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
  if (!ok) return std::unexpected(builder.error().value_or("malformed JSON"));
  return out;
}

bool is_json_content_type(std::string_view content_type) {
  // Parameters such as a charset are cut off at the first ';' and do not affect the result.
  std::string mime(content_type.substr(0, content_type.find(';')));
  std::erase_if(mime, [](char c) { return c == ' ' || c == '\t'; });
  std::transform(mime.begin(), mime.end(), mime.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (mime == "application/json") return true;
  // "application/" and "+json" are 17 characters together, so a longer text has at least one
  // character between them, as in "application/problem+json".
  return mime.starts_with("application/") && mime.ends_with("+json") && mime.size() > 17;
}

std::expected<VisibleTicketsPayload, HttpResponse> read_visible_tickets(const HttpRequest& request) {
  return read_payload<VisibleTicketsPayload>(
      request, [](const ParsedJson& body) -> std::expected<VisibleTicketsPayload, ShapeError> {
        const json& v = body.value;
        auto m = record(body, v, "", "VisibleTicketsPayload", {{"tickets", true}, {"activeIssue", false}});
        if (!m) return std::unexpected(m.error());
        VisibleTicketsPayload payload;
        const json& list = *(*m)[0];
        std::string list_path = field_path(v, "", "tickets", 0);
        if (!list.is_array())
          return std::unexpected(
              ShapeError{list_path, fmt::format("invalid type: {}, expected a sequence", describe(list))});
        // Stops at the first bad ticket, whose index appears in the refusal.
        for (std::size_t i = 0; i < list.size(); ++i) {
          auto t = ticket(body, list[i], fmt::format("{}[{}]", list_path, i));
          if (!t) return std::unexpected(t.error());
          payload.tickets.push_back(std::move(*t));
        }
        // An explicit null counts as absent; any other value must be a complete ticket.
        if (const json* active = (*m)[1]; active && !active->is_null()) {
          auto t = ticket(body, *active, field_path(v, "", "activeIssue", 1));
          if (!t) return std::unexpected(t.error());
          payload.active_issue = std::move(*t);
        }
        return payload;
      });
}

std::expected<ActiveTicketPayload, HttpResponse> read_active_ticket(const HttpRequest& request) {
  return read_payload<ActiveTicketPayload>(
      request, [](const ParsedJson& body) -> std::expected<ActiveTicketPayload, ShapeError> {
        const json& v = body.value;
        auto m = record(body, v, "", "ActiveTicketPayload", {{"issueKey", true}, {"issueSummary", true}});
        if (!m) return std::unexpected(m.error());
        auto key = text(*(*m)[0], field_path(v, "", "issueKey", 0));
        if (!key) return std::unexpected(key.error());
        auto summary = text(*(*m)[1], field_path(v, "", "issueSummary", 1));
        if (!summary) return std::unexpected(summary.error());
        return ActiveTicketPayload{std::move(*key), std::move(*summary)};
      });
}

std::expected<StartTimerPayload, HttpResponse> read_start_timer(const HttpRequest& request) {
  return read_payload<StartTimerPayload>(
      request, [](const ParsedJson& body) -> std::expected<StartTimerPayload, ShapeError> {
        const json& v = body.value;
        auto m = record(body, v, "", "StartTimerPayload", {{"issueKey", true}});
        if (!m) return std::unexpected(m.error());
        auto key = text(*(*m)[0], field_path(v, "", "issueKey", 0));
        if (!key) return std::unexpected(key.error());
        return StartTimerPayload{std::move(*key)};
      });
}

// Slots follow the order of `keys`; a key that is missing leaves its slot unset, and unknown keys
// are ignored.
std::optional<FormFields> read_form(std::string_view text, const std::vector<std::string_view>& keys) {
  FormFields fields(keys.size());
  bool twice = false;
  for_each_pair(text, [&](std::string key, std::string value) {
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) return;
    auto& slot = fields[static_cast<std::size_t>(it - keys.begin())];
    // Compared after decoding, so "a=1&%61=2" repeats "a". The walk cannot be stopped from here,
    // so the flag is kept and the whole form is refused afterwards.
    if (slot) twice = true;
    slot = std::move(value);
  });
  if (twice) return std::nullopt;
  return fields;
}

// Decoded keys in arrival order, repeats included.
std::vector<std::string> form_keys(std::string_view text) {
  std::vector<std::string> keys;
  for_each_pair(text, [&](std::string key, std::string) { keys.push_back(std::move(key)); });
  return keys;
}

// Judges the decoded bytes, since "%FF" is plain ASCII until it becomes the single byte 255.
bool form_is_utf8(std::string_view text) {
  bool valid = true;
  for_each_pair(text, [&](std::string key, std::string value) {
    valid = valid && platform::is_valid_utf8(key) && platform::is_valid_utf8(value);
  });
  return valid;
}

// The status stays at HttpResponse's default of 200.
HttpResponse json_reply(const nlohmann::json& value) {
  HttpResponse res;
  res.headers.emplace_back("Content-Type", "application/json");
  res.body = platform::json_text(value);
  return res;
}

}  // namespace quillo::server
