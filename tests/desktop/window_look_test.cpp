/*
 * Checks how a window's look is chosen and how its start colours are read. One test runs the
 * choice over its three conditions, the next follows a small JSON table from hex strings to the
 * colours of one palette, and the last looks for palette names in the table that the program's own
 * context holds.
 */
#include "desktop/window_look.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/app_context.h"

namespace quillo::desktop {
namespace {

TEST(WindowLook, only_a_transparent_window_on_a_compositing_screen_gets_an_alpha_visual) {
  const Rgba page{0.1, 0.2, 0.3, 1};
  struct Case {
    const char* name;
    bool transparent, composited, alpha_visual;
    bool rgba;
  };
  // The first row meets all three conditions and each later row turns off just one, so a failure
  // names the condition that was ignored.
  for (const Case& c : {Case{"transparent, composited", true, true, true, true},
                        Case{"transparent, no compositor", true, false, true, false},
                        Case{"transparent, no alpha visual", true, true, false, false},
                        Case{"opaque, composited", false, true, true, false}}) {
    const WindowLook look = window_look(c.transparent, c.composited, c.alpha_visual, page);
    EXPECT_EQ(look.rgba_visual, c.rgba) << c.name;
    // Clear where the alpha visual shows what is behind the card, else the page's colour, opaque.
    EXPECT_EQ(look.background, (c.rgba ? Rgba{0, 0, 0, 0} : page)) << c.name;
  }
  // The page colour goes in with alpha 0.5 and has to come out with alpha 1.
  EXPECT_EQ(window_look(false, false, false, Rgba{1, 1, 1, 0.5}).background.alpha, 1);
}

TEST(WindowLook, colours_read_from_the_table_and_bad_entries_are_left_out) {
  EXPECT_EQ(parse_hex_colour("#FF0080"), (Rgba{1, 0, 128 / 255.0, 1}));
  for (const char* bad : {"", "#fff", "ff0080", "#ff00800", "#gg0000", "red"})
    EXPECT_FALSE(parse_hex_colour(bad)) << bad;

  const auto table = page_backgrounds_from(nlohmann::json::parse(R"({
    "oru": {"light": "#ffffff", "dark": "#000000"},
    "sea": {"light": "#0000ff", "dark": "#000080"},
    "broken": {"light": "white", "dark": "#000000"},
    "half": {"light": "#ffffff"}
  })"));
  // Only "oru" and "sea" stay: "broken" has a colour word where a hex value is due and "half"
  // lacks its dark colour, and either mistake drops the whole palette.
  EXPECT_EQ(table.size(), 2u);

  auto known = start_colours(table, "sea", "oru", true);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->light, (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(known->dark_mode, std::optional<bool>(true));
  // A palette the table does not have is shown as the fallback one; the system decides the mode.
  auto unknown = start_colours(table, "broken", "oru", std::nullopt);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->dark, (Rgba{0, 0, 0, 1}));
  EXPECT_FALSE(unknown->dark_mode);
  // With an empty table not even the fallback palette is found.
  EXPECT_FALSE(start_colours({}, "oru", "oru", false));
}

TEST(WindowLook, the_programs_table_has_every_palette_in_both_modes) {
  const AppContext context = build_app_context();
  for (const char* palette :
       {"oru", "quillo", "love", "halloween", "czech", "aurora", "sakura", "cyber", "nordic"})
    EXPECT_TRUE(context.page_backgrounds.contains(palette)) << palette;
}

}  // namespace
}  // namespace quillo::desktop
