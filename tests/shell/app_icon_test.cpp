/*
 * Checks which embedded icon the windows get for a palette, a dark flag and a mode. The fixture
 * joins an App to a headless desktop that records each window's icon, and the tests compare those
 * pixels with the decoded PNG. A choice arrives either directly through set_app_icon, which also
 * stores it, or from the settings through apply_stored_app_icon. Start-up work waits in the runner
 * until a test calls run_all, which lets a test fix the order of the two.
 */
#include "shell/app_icon.h"

#include "cache/settings.h"
#include "desktop/app_context.h"
#include "desktop/headless/headless_desktop.h"
#include "desktop/main_loop.h"
#include "shell/startup.h"
#include "shell_fixture.h"

namespace quillo::shell {
namespace {

using testing::ShellFixture;

// The sizes are compared as well as the bytes, since a 2x8 and a 4x4 image both hold 64 bytes.
bool same_image(const platform::Image& a, const platform::Image& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

class AppIconTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    desktop =
        std::make_shared<desktop::headless::HeadlessDesktop>(desktop::build_app_context().windows, loop);
    app.emplace(platform::App::Parts{test_.backend, test_.runner, test_.clock, test_.sleeper, desktop});
    // The desktop is one of the parts the App is built from, so it exists first and learns of the
    // App afterwards.
    desktop->attach(*app);
  }
  void TearDown() override {
    // The App goes before the base fixture tears down the parts it was built with.
    app.reset();
    ShellFixture::TearDown();
  }
  // Whether every window shows the embedded image of this palette and variant.
  bool windows_show(std::string_view palette, bool dark) {
    // A PNG that does not decode, a window without a record and a window without an icon all give
    // false.
    auto expected = decode_png(app_icon_png(palette, dark));
    if (!expected) return false;
    for (const char* label : {"main", "tray-popover"}) {
      auto record = desktop->window_record(label);
      if (!record || !record->icon || !same_image(*record->icon, *expected)) return false;
    }
    return true;
  }
  cache::Database& db() { return *states_.db; }

  std::shared_ptr<desktop::MainLoop> loop = std::make_shared<desktop::MainLoop>();
  std::shared_ptr<desktop::headless::HeadlessDesktop> desktop;
  std::optional<platform::App> app;
};

TEST(AppIconImages, ten_distinct_1024_square_rgba_images_and_the_fallback) {
  std::vector<std::span<const unsigned char>> seen;
  for (const char* palette : {"oru", "love", "czech", "quillo", "halloween"}) {
    for (bool dark : {false, true}) {
      auto png = app_icon_png(palette, dark);
      auto image = decode_png(png);
      ASSERT_TRUE(image) << palette;
      EXPECT_EQ(image->width, 1024u);
      EXPECT_EQ(image->height, 1024u);
      // Index 3 is the alpha byte of the first pixel, the top left corner.
      EXPECT_EQ(image->rgba[3], 0) << "the corner is a transparent margin";
      // Addresses are compared, not pixels: each of the 5 x 2 combinations must have its own
      // embedded data.
      for (const auto& other : seen) EXPECT_NE(other.data(), png.data());
      seen.push_back(png);
    }
  }
  for (const char* other : {"aurora", "Love", "", "nordic"})
    for (bool dark : {false, true})
      EXPECT_EQ(app_icon_png(other, dark).data(), app_icon_png("oru", false).data());
}

TEST_F(AppIconTest, set_app_icon_stores_the_choice_and_dresses_every_window) {
  ASSERT_TRUE(cache::set_setting(db(), "icon_mode", "system"));
  set_app_icon(*app, db(), "love", true, std::nullopt);
  EXPECT_EQ(*cache::get_setting(db(), "icon_palette"), "love");
  EXPECT_EQ(*cache::get_setting(db(), "icon_dark"), "1");
  // The call passed no mode, so the stored one stays as it was.
  EXPECT_EQ(*cache::get_setting(db(), "icon_mode"), "system");
  EXPECT_TRUE(windows_show("love", true));
}

// The start-up applies the stored icon from a task of the runtime, which may run after the
// main page confirmed or changed the look: the page's choice is what the windows keep.
TEST_F(AppIconTest, the_start_leaves_the_windows_the_look_a_page_chose_before_its_icon_task_ran) {
  // The stored look differs from the page's in both palette and darkness, so a late icon task that
  // overwrote the choice would show.
  ASSERT_TRUE(cache::set_setting(db(), "icon_palette", "czech"));
  ASSERT_TRUE(cache::set_setting(db(), "icon_mode", "dark"));
  register_states(*app, states_);
  auto setup = setup_app(*app);
  ASSERT_TRUE(setup) << setup.error();
  if (setup->local_api) setup->local_api->stop();
  setup->ticker->stop();
  setup->sync_loop->stop();
  set_app_icon(*app, db(), "love", false, std::string("light"));
  // The queued start-up tasks run here, after the page's choice; running them earlier would not
  // test this order.
  test_.runner->run_all();
  EXPECT_TRUE(windows_show("love", false));
}

// A mode of exactly "dark" or "light" decides; otherwise the flag does, and it means dark when it
// is exactly "1". So "Dark" with flag "1" is dark through the flag, while "01" is light. With
// nothing stored the palette is quillo, but an unknown name gives light oru even with the flag
// set.
TEST_F(AppIconTest, stored_choice_table) {
  struct Case {
    const char* name;
    std::optional<std::string> palette, dark, mode;
    std::string_view shown_palette;
    bool shown_dark;
  } cases[] = {
      {"nothing_stored", std::nullopt, std::nullopt, std::nullopt, "quillo", false},
      {"mode_dark_wins_over_flag", "czech", "0", "dark", "czech", true},
      {"mode_light_wins_over_flag", "czech", "1", "light", "czech", false},
      {"capitalised_mode_ignored", "love", "1", "Dark", "love", true},
      {"flag_must_be_exactly_one", "love", "01", std::nullopt, "love", false},
      {"unknown_palette_is_light_oru", "aurora", "1", std::nullopt, "oru", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block releases the connection before set_setting uses the same database. Without
      // the delete, rows of the previous case would leak into one that leaves a key unset.
      auto conn = db().lock();
      ASSERT_TRUE(conn->execute("DELETE FROM app_settings WHERE key LIKE 'icon_%'"));
    }
    const std::pair<const char*, const std::optional<std::string>*> stored[] = {
        {"icon_palette", &c.palette}, {"icon_dark", &c.dark}, {"icon_mode", &c.mode}};
    for (const auto& [key, value] : stored) {
      // An absent value writes no row, so the code under test meets a missing key and not an empty
      // string.
      if (*value) {
        ASSERT_TRUE(cache::set_setting(db(), key, **value));
      }
    }
    apply_stored_app_icon(*app, db());
    EXPECT_TRUE(windows_show(c.shown_palette, c.shown_dark));
  }
}

}  // namespace
}  // namespace quillo::shell
