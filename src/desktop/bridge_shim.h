#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillo::desktop {

// The page side of the bridge (bridge_shim.js), the same for every backend: a script that
// defines window.__QUILLO_BRIDGE__ (invoke, listen, channels) for the window `label`.
// `transport` is a JavaScript expression that evaluates to the backend's transport object:
//   call(cmd, args)  -> a promise of the core's answer {"ok": VALUE} or {"err": VALUE};
//   start(deliver)   starts the core's messages; deliver({"event", "payload"} or
//                    {"channel", "message"}) is called with each one.
// The result is the text of a script element's body: "(SHIM)(LABEL, TRANSPORT);".
std::string bridge_shim(std::string_view label, std::string_view transport);

// The shim's source as embedded, a function expression of (label, transport).
std::string_view bridge_shim_source();

// A call of the function expression `function_source` with `arguments` (JavaScript
// expressions): "(SOURCE)(ARG, ...)".
std::string js_call(std::string_view function_source, std::initializer_list<std::string_view> arguments);

// `text` as a JavaScript string literal (JSON), safe inside an inline script element.
std::string js_string(std::string_view text);

}  // namespace quillo::desktop
