/*
 * Builds the application's start-up description from JSON files embedded in the program: identity,
 * version, windows, plugin settings, permissions and page backgrounds. Each file is looked up,
 * decompressed and parsed, then copied into typed fields, with the update settings from the build
 * laid over the plugin section. Every step throws on bad input, so a caller gets a complete
 * context or none.
 */
#include "desktop/app_context.h"

#include <charconv>
#include <stdexcept>

#ifndef QUILLO_UPDATE_HOST
#define QUILLO_UPDATE_HOST ""
#endif
#ifndef QUILLO_UPDATER_PUBKEY
#define QUILLO_UPDATER_PUBKEY ""
#endif

namespace quillo::desktop {

// Consumes the text from the front, so each step sees only what is left. "1.2" fails at the second
// dot, and "1.2.3x" fails because only '-' or '+' may follow the patch number.
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  auto number = [&text](std::uint64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Also rejects a number too large for 64 bits, which from_chars reports as an error.
    if (ec != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
  };
  auto dot = [&text]() {
    if (text.empty() || text.front() != '.') return false;
    text.remove_prefix(1);
    return true;
  };
  if (!number(v.major) || !dot() || !number(v.minor) || !dot() || !number(v.patch)) return std::nullopt;
  if (!text.empty()) {
    if (text.front() == '+') return v;  // build metadata does not order versions
    if (text.front() != '-' || text.size() < 2) return std::nullopt;
    // For "-rc.1+5" the '+' is at index 5, so four characters are taken: "rc.1". Without a '+',
    // the huge count is cut to the end of the text.
    v.pre = std::string(text.substr(1, text.find('+') - 1));
  }
  return v;
}

namespace {

nlohmann::json embedded_json(std::string_view path) {
  const EmbeddedFile* file = config_files().find(path);
  if (!file) throw std::runtime_error("configuration file not embedded: " + std::string(path));
  auto text = decompress(*file);
  if (!text) throw std::runtime_error(text.error());
  return nlohmann::json::parse(*text);
}

// Label, url, title, width and height are required and throw when absent. The other keys fall back
// to defaults that repeat those of WindowConfig, so change both together.
WindowConfig window_from(const nlohmann::json& j) {
  WindowConfig w;
  w.label = j.at("label").get<std::string>();
  w.url = j.at("url").get<std::string>();
  w.title = j.at("title").get<std::string>();
  w.width = j.at("width").get<double>();
  w.height = j.at("height").get<double>();
  if (j.contains("minWidth")) w.min_width = j.at("minWidth").get<double>();
  if (j.contains("minHeight")) w.min_height = j.at("minHeight").get<double>();
  w.resizable = j.value("resizable", true);
  w.maximizable = j.value("maximizable", true);
  w.minimizable = j.value("minimizable", true);
  w.closable = j.value("closable", true);
  w.visible = j.value("visible", true);
  w.decorations = j.value("decorations", true);
  w.transparent = j.value("transparent", false);
  w.shadow = j.value("shadow", true);
  w.always_on_top = j.value("alwaysOnTop", false);
  w.skip_taskbar = j.value("skipTaskbar", false);
  w.focus = j.value("focus", true);
  w.focusable = j.value("focusable", true);
  w.create = j.value("create", true);
  w.drag_drop = j.value("dragDropEnabled", true);
  return w;
}

}  // namespace

AppContext build_app_context() {
  try {
    nlohmann::json app = embedded_json("/app.json");
    AppContext ctx;
    ctx.product_name = app.at("productName").get<std::string>();
    ctx.version = app.at("version").get<std::string>();
    auto semver = parse_semver(ctx.version);
    if (!semver) throw std::runtime_error("version does not parse: " + ctx.version);
    ctx.semver = *semver;
    ctx.identifier = app.at("identifier").get<std::string>();
    ctx.package = app.at("package");
    for (const auto& w : app.at("windows")) ctx.windows.push_back(window_from(w));
    ctx.security = app.at("security");
    ctx.with_global_scripts = app.value("withGlobalScripts", true);
    ctx.icons = app.at("icons").get<std::vector<std::string>>();
    ctx.plugins = app.at("plugins");
    // The update host and key belong to the release process, not to the sources.
    std::string host = QUILLO_UPDATE_HOST;
    // Replaces any endpoints the plugin section already had.
    if (!host.empty()) ctx.plugins["updater"]["endpoints"] = {"https://" + host + "/api/updates/latest.json"};
    // Written unconditionally, so a pubkey in app.json never takes effect.
    ctx.plugins["updater"]["pubkey"] = std::string(QUILLO_UPDATER_PUBKEY);
    // Only a pointer is kept, so the embedded files must outlive the context.
    ctx.assets = &frontend_files();
    auto table = PermissionTable::resolve(embedded_json("/permissions.json"));
    if (!table) throw std::runtime_error(table.error());
    ctx.permissions = std::move(*table);
    ctx.page_backgrounds = page_backgrounds_from(embedded_json("/page-backgrounds.json"));
    return ctx;
  } catch (const nlohmann::json::exception& e) {
    // Gives JSON errors the exception type callers are promised; the runtime errors thrown above
    // pass through unchanged.
    throw std::runtime_error(std::string("application configuration does not parse: ") + e.what());
  }
}

}  // namespace quillo::desktop
