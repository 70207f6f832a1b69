// A file a page hands out through a link (as the Reports export does) lands in the user's XDG
// download folder under a name of its own, and the page hears where it went.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "program_world.h"

namespace quillo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The export's own way of handing a file to the web view: an object URL, a link with a download
// name, a click; then the page waits for the desktop's notice of each download.
constexpr const char* kTwoDownloads = R"JS(
const b = window.__QUILLO_BRIDGE__;
const seen = [];
const unlisten = b.listen("download-finished", (p) => seen.push(p));
const failed = [];
b.listen("download-failed", (p) => failed.push(p));
const hand = (name, text) => {
  const url = URL.createObjectURL(new Blob([text], { type: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
};
const until = async (n) => {
  for (let i = 0; i < 200 && seen.length + failed.length < n; i++) await new Promise((r) => setTimeout(r, 50));
};
hand("Dod_Rurav_Team1_05_2025.xlsx", "first file");
await until(1);
hand("Dod_Rurav_Team1_05_2025.xlsx", "second file");
await until(2);
hand("../..:evil|.xlsx", "third file");
await until(3);
if (typeof unlisten === "function") unlisten();
return { seen, failed };
)JS";

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DownloadsOnADisplay, land_in_the_xdg_download_folder_never_over_another_file) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  fakes::FakeJira jira;
  jira.start();
  ProgramHome home(jira);
  const fs::path folder = home.home / "Stažené soubory";
  std::ofstream(home.home / ".config" / "user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Stažené soubory\"\n";

  json answer;
  const int code = run_program([&](Driver& d) {
    EndsProgramAtScopeExit ender{d.app()};
    ASSERT_TRUE(d.page_painted("main")) << "the main page did not paint";
    auto result = d.eval("main", kTwoDownloads);
    ASSERT_TRUE(result) << result.error();
    answer = *result;
  });
  EXPECT_EQ(code, 0);

  ASSERT_TRUE(answer.is_object()) << answer.dump();
  EXPECT_EQ(answer["failed"], json::array()) << answer.dump();
  const auto& seen = answer["seen"];
  ASSERT_EQ(seen.size(), 3u) << answer.dump();
  const fs::path first = folder / "Dod_Rurav_Team1_05_2025.xlsx";
  const fs::path second = folder / "Dod_Rurav_Team1_05_2025 (2).xlsx";
  EXPECT_EQ(seen[0]["path"], first.string());
  EXPECT_EQ(seen[1]["path"], second.string());
  EXPECT_EQ(seen[1]["fileName"], "Dod_Rurav_Team1_05_2025 (2).xlsx");
  EXPECT_EQ(read(first), "first file");
  EXPECT_EQ(read(second), "second file");
  // Whatever name a page suggests, the file stays inside the folder.
  const fs::path third = seen[2]["path"].get<std::string>();
  EXPECT_EQ(third.parent_path(), folder);
  EXPECT_EQ(read(third), "third file");
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3u);
}

}  // namespace
}  // namespace quillo::testing
