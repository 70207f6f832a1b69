// The program's pages copy text to the desktop's clipboard, as a worklog row's "Copy issue key"
// does.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "program_world.h"

namespace quillo::testing {
namespace {

using namespace std::chrono_literals;

// The clipboard's text, read on the program's event loop.
std::string desktop_clipboard_text() {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto future = answer->get_future();
  auto* held = new std::shared_ptr<std::promise<std::string>>(answer);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        gtk_clipboard_request_text(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            [](GtkClipboard*, const gchar* text, gpointer held_data) {
              auto* promise = static_cast<std::shared_ptr<std::promise<std::string>>*>(held_data);
              (*promise)->set_value(text ? text : "");
              delete promise;
            },
            data);
        return G_SOURCE_REMOVE;
      },
      held, nullptr);
  if (future.wait_for(5s) != std::future_status::ready) return "<no answer>";
  return future.get();
}

// What the row runs once its menu item was clicked: the key written, outside the click's handler.
constexpr const char* kCopies = R"JS(
await new Promise((resolve) => setTimeout(resolve, 50));
await navigator.clipboard.writeText("PROJ-7");
return { secure: window.isSecureContext };
)JS";

TEST(ClipboardOnADisplay, a_page_copies_text_to_the_desktop_clipboard) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  fakes::FakeJira jira;
  jira.start();
  ProgramHome home(jira);
  const int code = run_program([&](Driver& d) {
    EndsProgramAtScopeExit ender{d.app()};
    ASSERT_TRUE(d.page_painted("main")) << "the main page did not paint";
    auto copied = d.eval("main", kCopies);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ((*copied)["secure"], true) << copied->dump();
    EXPECT_EQ(desktop_clipboard_text(), "PROJ-7");
    // The next copy replaces it.
    auto again = d.eval("main", R"JS(await navigator.clipboard.writeText("PROJ-8"); return true;)JS");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(desktop_clipboard_text(), "PROJ-8");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quillo::testing
