/*
 * Checks which plugin commands a page may invoke, and the application description those rules come
 * from. The fixture builds the real context and queries its permission table, where admit weighs
 * the window label, whether the origin is local, and the command name. Its verdicts tell the
 * reasons for a refusal apart, so the tests compare exact values. The remaining tests cover
 * resolving a small permission set, window patterns and the configured windows.
 */
#include "desktop/permissions.h"

#include <gtest/gtest.h>

#include "desktop/app_context.h"

namespace quillo::desktop {
namespace {

// The test framework creates a new fixture for each test, so each one gets its own context.
// table() returns a reference into context_ and is valid only as long as the fixture.
class PermissionTableTest : public ::testing::Test {
 protected:
  AppContext context_ = build_app_context();
  const PermissionTable& table() const { return context_.permissions; }
};

// The total and the counts per plugin are both pinned, so a command that moves from one plugin to
// another is noticed even though the sum stays 108. Adding or removing a permission means updating
// both.
TEST_F(PermissionTableTest, resolves_the_capability_to_108_commands) {
  EXPECT_EQ(table().size(), 108u);
  std::map<std::string, int> per_plugin;
  for (const auto& [name, entry] : table().entries()) {
    std::string_view plugin, command;
    // Splits a name such as "plugin:window|close" into "window" and "close"; the plugin part is
    // the key counted here.
    ASSERT_TRUE(split_plugin_command(name, plugin, command)) << name;
    ++per_plugin[std::string(plugin)];
    EXPECT_TRUE(entry.local_only);
    // The comparison depends on order. The list also names "setup", although the context
    // configures only the other two windows.
    EXPECT_EQ(entry.windows, (std::vector<std::string>{"main", "setup", "tray-popover"}));
  }
  std::map<std::string, int> expected = {{"app", 8},    {"deep-link", 1}, {"event", 4},   {"image", 5},
                                         {"menu", 22},  {"path", 8},      {"process", 2}, {"resources", 1},
                                         {"store", 5},  {"tray", 12},     {"updater", 4}, {"webview", 4},
                                         {"window", 32}};
  EXPECT_EQ(per_plugin, expected);
}

TEST_F(PermissionTableTest, every_plugin_call_of_the_front_end_is_admitted_from_both_windows) {
  const char* calls[] = {"plugin:window|close",
                         "plugin:window|minimize",
                         "plugin:window|toggle_maximize",
                         "plugin:window|start_dragging",
                         "plugin:window|internal_toggle_maximize",
                         "plugin:event|listen",
                         "plugin:event|unlisten",
                         "plugin:store|load",
                         "plugin:store|get",
                         "plugin:store|set",
                         "plugin:store|save",
                         "plugin:store|delete",
                         "plugin:resources|close",
                         "plugin:updater|check",
                         "plugin:updater|download_and_install",
                         "plugin:process|restart",
                         "plugin:app|version"};
  // Both windows must pass for each call, as a label missing from an entry would break that window
  // alone.
  for (const char* window : {"main", "tray-popover"}) {
    for (const char* call : calls) {
      EXPECT_EQ(table().admit(window, true, call), Admission::admitted) << window << " " << call;
    }
  }
}

TEST_F(PermissionTableTest, page_cannot_show_focus_or_clear_through_plugins) {
  struct Case {
    const char* name;
    const char* command;
  };
  const Case cases[] = {
      {"show goes through the core", "plugin:window|show"},
      {"focus goes through the core", "plugin:window|set_focus"},
      {"a whole store is never cleared", "plugin:store|clear"},
      {"store keys are not listed", "plugin:store|keys"},
      {"no window is created", "plugin:window|create"},
      {"deep links are not registered", "plugin:deep-link|register"},
      {"an unknown plugin", "plugin:shell|execute"},
  };
  for (const auto& c : cases) {
    // The verdict is unknown_command and not window_not_allowed: these commands have no entry at
    // all, so no window could invoke them.
    EXPECT_EQ(table().admit("main", true, c.command), Admission::unknown_command) << c.name;
  }
}

TEST_F(PermissionTableTest, unknown_window_label_may_invoke_no_plugin_command) {
  for (const auto& [name, entry] : table().entries()) {
    // The names come from the table itself, so the command is known each time and the label alone
    // causes the refusal.
    EXPECT_EQ(table().admit("settings", true, name), Admission::window_not_allowed) << name;
  }
}

TEST_F(PermissionTableTest, foreign_origin_may_invoke_no_plugin_command) {
  // The same window and command are admitted when the origin is local, so only the flag changes
  // the verdict.
  EXPECT_EQ(table().admit("main", false, "plugin:store|get"), Admission::foreign_origin);
}

TEST_F(PermissionTableTest, application_commands_need_no_entry) {
  // A name without the plugin form gets a verdict of its own, neither admitted nor refused; the
  // caller has to handle it separately.
  EXPECT_EQ(table().admit("main", true, "get_timer_state"), Admission::not_plugin_command);
}

TEST(PermissionResolve, unknown_permission_is_an_error) {
  // The store manifest offers only "get", while the capability asks for "clear". Resolving fails
  // as a whole instead of dropping the entry, and the error names the permission.
  nlohmann::json set = {
      {"manifests", {{"store", {{"default", nlohmann::json::array()}, {"commands", {"get"}}}}}},
      {"capability", {{"windows", {"main"}}, {"permissions", {"store:allow-clear"}}}}};
  auto table = PermissionTable::resolve(set);
  ASSERT_FALSE(table);
  EXPECT_NE(table.error().find("store:allow-clear"), std::string::npos);
}

TEST(GlobMatch, matches_window_patterns) {
  // A pattern has to cover the whole label, so "main" does not match "main2". A star may stand for
  // nothing, while a question mark takes exactly one character: "m?in" needs four and "min" has
  // three.
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("tray-*", "tray-popover"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("m?in", "min"));
}

TEST(AppContext, describes_identity_and_both_windows) {
  AppContext ctx = build_app_context();
  EXPECT_EQ(ctx.product_name, "Quillo");
  EXPECT_EQ(ctx.version, "1.0.9");
  EXPECT_EQ(ctx.semver, (SemVer{1, 0, 9, ""}));
  EXPECT_EQ(ctx.identifier, "com.quillo.app");
  // Stops the test here if the count is wrong, because the elements are then read by index; main
  // has to come first.
  ASSERT_EQ(ctx.windows.size(), 2u);
  const WindowConfig& main = ctx.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 1100);
  EXPECT_EQ(main.min_width, 600);
  EXPECT_EQ(main.min_height, 450);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  const WindowConfig& popover = ctx.windows[1];
  EXPECT_EQ(popover.label, "tray-popover");
  EXPECT_EQ(popover.url, "popover.html");
  EXPECT_EQ(popover.width, 400);
  EXPECT_EQ(popover.height, 560);
  EXPECT_FALSE(popover.resizable);
  // The minimum size is optional, and the fixed-size popover leaves its width limit unset instead
  // of using zero.
  EXPECT_FALSE(popover.min_width.has_value());
  EXPECT_TRUE(popover.always_on_top);
  EXPECT_TRUE(popover.skip_taskbar);
  EXPECT_TRUE(ctx.security["csp"].is_null());
  EXPECT_EQ(ctx.plugins["deep-link"]["desktop"]["schemes"], nlohmann::json({"quillo"}));
}

}  // namespace
}  // namespace quillo::desktop
