/*
 * Builds the script text that starts the bridge in a page, by appending a call with the quoted
 * window label and the transport expression to the embedded function source.
 */
#include "desktop/bridge_shim.h"

#include <nlohmann/json.hpp>

#include "desktop/base_names.h"
#include "platform/json_parse.h"

namespace quillo::desktop {

namespace embedded_text {
extern const std::string_view bridge_shim;
}

std::string_view bridge_shim_source() { return embedded_text::bridge_shim; }

std::string js_string(std::string_view text) {
  std::string out = platform::json_text(Json(text));
  // "</script" inside a literal would end the element that holds it.
  for (std::size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at))
    out.replace(at, 1, "\\u003c");
  return out;
}

std::string js_call(std::string_view function_source, std::initializer_list<std::string_view> arguments) {
  // Trailing line ends and spaces are cut so the argument list follows directly. The source must
  // bring its own parentheses: "(f)\n" with 1 and x gives "(f)(1, x)".
  while (!function_source.empty() && (function_source.back() == '\n' || function_source.back() == ' '))
    function_source.remove_suffix(1);
  std::string out(function_source);
  out += "(";
  bool first = true;
  for (std::string_view argument : arguments) {
    if (!first) out += ", ";
    first = false;
    out += argument;
  }
  out += ")";
  return out;
}

std::string bridge_shim(std::string_view label, std::string_view transport) {
  return js_call(bridge_shim_source(), {js_string(label), transport}) + ";";
}

}  // namespace quillo::desktop
