#include "desktop/headless/headless_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/app_context.h"
#include "desktop/headless/headless_desktop.h"
#include "platform/runtime.h"
#include "raw_client.h"
#include "test_support.h"

namespace quillo::desktop::headless {
namespace {

using namespace std::chrono_literals;
using quillo::testing::RawConnection;
using quillo::testing::TempDir;

// A file of the source tree as written, without its final line break.
std::string source_text(const std::string& path) {
  std::ifstream in(std::string(QUILLO_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Collects what one event stream delivers, on a thread of its own.
class StreamReader {
 public:
  StreamReader(int port, std::string path) : client_("127.0.0.1", port) {
    client_.set_read_timeout(30, 0);
    thread_ = std::thread([this, path] {
      client_.Get(path.c_str(), [this](const char* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        text_.append(data, size);
        changed_.notify_all();
        return !stop_;
      });
    });
  }
  ~StreamReader() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    client_.stop();
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the stream's text contains `needle`; answers the text.
  std::string wait_for(const std::string& needle) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10),
                      [&] { return text_.find(needle) != std::string::npos; });
    return text_;
  }

 private:
  httplib::Client client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool stop_ = false;
};

class HeadlessServerTest : public ::testing::Test {
 protected:
  HeadlessServerTest() {
    context_ = build_app_context();
    desktop_ = std::make_shared<HeadlessDesktop>(context_.windows, loop_);
    app_ = std::make_unique<App>(
        App::Parts{std::make_shared<HeadlessBackend>(loop_, hub_), runner_, nullptr, nullptr, desktop_});
    desktop_->attach(*app_);
    Bridge::Options options;
    options.permissions = context_.permissions;
    options.store = std::make_shared<StorePlugin>(tmp_.path());
    options.windows = {"main", "tray-popover"};
    bridge_ = std::make_shared<Bridge>(*app_, std::move(options));
    bridge_->set_invoke_handler([this](const Invocation& call, const Reply& reply) {
      if (call.command == "echo") return reply.ok(call.args), true;
      if (call.command == "throws") throw std::runtime_error("boom");
      if (call.command == "drops") return true;
      if (call.command == "not_text") {
        app_->emit("not-text", Json("a\xFF"
                                    "b"));
        return reply.ok(Json("a\xFF"
                             "b")),
               true;
      }
      if (call.command == "refresh_cache") {
        auto channel = call.channel(call.args.value("onEvent", Json()));
        if (!channel) return reply.err(channel.error()), true;
        for (int i = 1; i <= 3; ++i) channel->send(Json{{"synced", i}, {"done", i == 3}});
        reply.ok(nullptr);
        return true;
      }
      if (call.command == "emit") {
        app_->emit(call.args["event"].get<std::string>(), call.args["payload"]);
        if (call.args.contains("to")) app_->emit_to(call.args["to"].get<std::string>(), "only", 1);
        reply.ok(nullptr);
        return true;
      }
      return false;
    });
    server_ = std::make_unique<HeadlessServer>(bridge_, *context_.assets, hub_);
    auto started = server_->start(0);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    loop_thread_ = std::thread([this] { loop_->run(*app_, {}); });
  }

  ~HeadlessServerTest() override {
    server_->stop();
    loop_->request_exit(0);
    loop_thread_.join();
  }

  // Serves again under other limits (shorter deadlines for the tests that wait on them).
  void restart(server::HttpLimits limits) {
    server_->stop();
    server_ = std::make_unique<HeadlessServer>(bridge_, *context_.assets, hub_);
    auto started = server_->start(0, limits);
    ASSERT_TRUE(started) << (started ? "" : started.error());
  }

  // The head of a request to this server, up to its blank line.
  std::string head(const std::string& request_line, const std::string& headers) const {
    return request_line + "\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n" + headers +
           "\r\n";
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(30, 0);
    return c;
  }

  httplib::Headers auth() const { return {{"Authorization", "Bearer " + server_->token()}}; }

  // POST /ipc/{label}; answers status and parsed body.
  std::pair<int, Json> ipc(const std::string& label, const Json& body, httplib::Headers headers) {
    auto res = client().Post(("/ipc/" + label).c_str(), headers, body.dump(), "application/json");
    if (!res) return {0, Json()};
    return {res->status, Json::parse(res->body, nullptr, false)};
  }

  // The status of a GET, read from the head of the answer: an event stream let
  // through is not waited on.
  int status_of_get(const std::string& path, const httplib::Headers& headers) {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(5, 0);
    int status = 0;
    c.Get(
        path.c_str(), headers,
        [&status](const httplib::Response& r) {
          status = r.status;
          return false;
        },
        [](const char*, std::size_t) { return false; });
    return status;
  }

  std::string events_path(const std::string& label) const {
    return "/events/" + label + "?token=" + server_->token();
  }

  void wait_for_streams(const std::string& label, std::size_t n) {
    for (int i = 0; i < 10000 && hub_->stream_count(label) < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(hub_->stream_count(label), n);
  }

  TempDir tmp_;
  AppContext context_;
  std::shared_ptr<MainLoop> loop_ = std::make_shared<MainLoop>();
  std::shared_ptr<EventHub> hub_ = std::make_shared<EventHub>();
  std::shared_ptr<platform::ThreadPoolRunner> runner_ = std::make_shared<platform::ThreadPoolRunner>(2);
  std::shared_ptr<HeadlessDesktop> desktop_;
  std::unique_ptr<App> app_;
  std::shared_ptr<Bridge> bridge_;
  std::unique_ptr<HeadlessServer> server_;
  std::thread loop_thread_;
};

TEST_F(HeadlessServerTest, token_is_32_hex_digits_and_new_every_run) {
  EXPECT_EQ(server_->token().size(), 32u);
  EXPECT_EQ(server_->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(random_token(), server_->token());
}

TEST_F(HeadlessServerTest, ipc_without_the_token_is_unauthorized) {
  struct Case {
    const char* name;
    httplib::Headers headers;
  };
  const Case cases[] = {
      {"no header", {}},
      {"wrong token", {{"Authorization", "Bearer 0123456789abcdef0123456789abcdef"}}},
      {"token prefix only", {{"Authorization", "Bearer " + server_->token().substr(0, 8)}}},
      {"other scheme", {{"Authorization", "Basic " + server_->token()}}},
  };
  for (const auto& c : cases) {
    auto [status, body] = ipc("main", {{"cmd", "echo"}, {"args", Json::object()}}, c.headers);
    EXPECT_EQ(status, 401) << c.name;
  }
  auto res = client().Get("/events/main?token=wrong");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

TEST_F(HeadlessServerTest, refuses_foreign_origin) {
  auto headers = auth();
  headers.emplace("Origin", "http://evil.example");
  auto [status, body] = ipc("main", {{"cmd", "echo"}}, headers);
  EXPECT_EQ(status, 403);
  auto own = auth();
  own.emplace("Origin", "http://127.0.0.1:" + std::to_string(server_->port()));
  EXPECT_EQ(ipc("main", {{"cmd", "echo"}}, own).first, 200);
}

TEST_F(HeadlessServerTest, refuses_origins_that_nearly_match_its_own) {
  const std::string port = std::to_string(server_->port());
  const std::string other_port = std::to_string(server_->port() == 65535 ? 1 : server_->port() + 1);
  const std::string origins[] = {
      "http://127.0.0.1:9",
      "http://localhost.evil.example:" + port,
      "http://127.0.0.1:" + other_port,
      "http://localhost:" + other_port,
      "null",
      "http://127.0.0.1",
      "https://127.0.0.1:" + port,
      "http://127.0.0.1:" + port + ".evil.example",
      "http://127.0.0.1:" + port + "/",
      "http://evil.example",
  };
  for (const auto& origin : origins) {
    EXPECT_EQ(status_of_get("/main/", {{"Origin", origin}}), 403) << "page, " << origin;
    auto headers = auth();
    headers.emplace("Origin", origin);
    EXPECT_EQ(ipc("main", {{"cmd", "echo"}}, headers).first, 403) << "ipc, " << origin;
  }
  for (const std::string& own : {"http://127.0.0.1:" + port, "http://localhost:" + port}) {
    EXPECT_EQ(status_of_get("/main/", {{"Origin", own}}), 200) << own;
    auto headers = auth();
    headers.emplace("Origin", own);
    EXPECT_EQ(ipc("main", {{"cmd", "echo"}}, headers).first, 200) << own;
  }
}

TEST_F(HeadlessServerTest, files_travel_as_stored_to_clients_that_take_brotli) {
  const EmbeddedFile* file = nullptr;
  for (const auto& f : context_.assets->files())
    if (f.path.starts_with("/assets/") && f.path.ends_with(".js")) file = &f;
  ASSERT_NE(file, nullptr);
  struct Case {
    const char* name;
    const char* accept;  // nullptr: no header
    bool brotli;
  };
  const Case cases[] = {
      {"browser list", "gzip, deflate, br", true},
      {"brotli only", "br", true},
      {"upper case", "GZIP, BR", true},
      {"brotli with a weight", "gzip;q=1.0, br;q=0.5", true},
      {"any coding", "*", true},
      {"no header", nullptr, false},
      {"gzip only", "gzip, deflate", false},
      {"brotli refused", "br;q=0, gzip", false},
      {"brotli refused with zeros", "gzip, br; q=0.000", false},
      {"any coding but brotli", "br;q=0, *", false},
      {"identity", "identity", false},
  };
  httplib::Client c("127.0.0.1", server_->port());
  c.set_decompress(false);
  c.set_read_timeout(30, 0);
  for (const auto& k : cases) {
    httplib::Headers headers;
    if (k.accept) headers.emplace("Accept-Encoding", k.accept);
    auto res = c.Get(std::string(file->path).c_str(), headers);
    ASSERT_TRUE(res) << k.name;
    EXPECT_EQ(res->status, 200) << k.name;
    EXPECT_EQ(res->get_header_value("Content-Type"), file->mime) << k.name;
    EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding") << k.name;
    if (k.brotli) {
      EXPECT_EQ(res->get_header_value("Content-Encoding"), "br") << k.name;
      EXPECT_EQ(res->body, file->stored()) << k.name;
    } else {
      EXPECT_FALSE(res->has_header("Content-Encoding")) << k.name;
      EXPECT_EQ(res->body.size(), file->size) << k.name;
      EXPECT_EQ(sha256_base64(res->body), file->sha256) << k.name;
    }
  }
}

TEST_F(HeadlessServerTest, hashed_assets_are_immutable_and_revalidate_by_their_hash) {
  const EmbeddedFile* file = nullptr;
  for (const auto& f : context_.assets->files())
    if (f.path.starts_with("/assets/")) file = &f;
  ASSERT_NE(file, nullptr);
  const std::string etag = "\"" + std::string(file->sha256) + "\"";
  auto first = client().Get(std::string(file->path).c_str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(first->get_header_value("ETag"), etag);
  struct Case {
    const char* name;
    std::string if_none_match;
    int status;
  };
  const Case cases[] = {
      {"same tag", etag, 304},
      {"weak form of the tag", "W/" + etag, 304},
      {"in a list", "\"other\", " + etag, 304},
      {"any", "*", 304},
      {"another tag", "\"other\"", 200},
      {"the hash unquoted", std::string(file->sha256) + "x", 200},
  };
  for (const auto& c : cases) {
    auto res = client().Get(std::string(file->path).c_str(), {{"If-None-Match", c.if_none_match}});
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->get_header_value("ETag"), etag) << c.name;
    if (c.status == 304) {
      EXPECT_TRUE(res->body.empty()) << c.name;
    } else {
      EXPECT_EQ(sha256_base64(res->body), file->sha256) << c.name;
    }
  }
  // Pages carry the token: never stored, whatever the request says.
  auto page = client().Get("/main/", {{"If-None-Match", "*"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
}

TEST_F(HeadlessServerTest, a_kept_alive_connection_carries_many_calls) {
  int connections = 0;
  httplib::Client c("127.0.0.1", server_->port());
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  c.set_read_timeout(30, 0);
  c.set_socket_options([&connections](int) { ++connections; });
  for (int i = 0; i < 12; ++i) {
    auto res =
        c.Post("/ipc/main", auth(), Json{{"cmd", "echo"}, {"args", {{"i", i}}}}.dump(), "application/json");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(Json::parse(res->body), (Json{{"ok", {{"i", i}}}})) << i;
    EXPECT_NE(res->get_header_value("Connection"), "close") << i;
  }
  EXPECT_EQ(connections, 1);
}

TEST_F(HeadlessServerTest, host_header_rebinding_is_rejected) {
  for (const std::string& path : {std::string("/main/"), std::string("/assets/x.js"), events_path("main")}) {
    EXPECT_EQ(status_of_get(path, {{"Host", "evil.example:" + std::to_string(server_->port())}}), 403)
        << path;
  }
  auto headers = auth();
  headers.emplace("Host", "rebound.example");
  EXPECT_EQ(ipc("main", {{"cmd", "echo"}}, headers).first, 403);
  auto local = client().Get("/main/", {{"Host", "localhost:" + std::to_string(server_->port())}});
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 200);
}

TEST_F(HeadlessServerTest, deeply_nested_bridge_arguments_are_refused_not_a_crash) {
  for (std::size_t levels : {std::size_t{150'000}, std::size_t{1'000'000}}) {
    const std::string body = R"({"cmd":"echo","args":{"x":)" + quillo::testing::nested_arrays(levels) + "}}";
    auto res = client().Post("/ipc/main", auth(), body, "application/json");
    ASSERT_TRUE(res) << levels;
    EXPECT_EQ(res->status, 400) << levels;
  }
  EXPECT_EQ(
      ipc("main", {{"cmd", "echo"}, {"args", {{"x", Json::parse(quillo::testing::nested_arrays(200))}}}},
          auth())
          .first,
      200);
}

TEST_F(HeadlessServerTest, pages_are_served_with_the_bridge_shim) {
  struct Case {
    std::string path;
    std::string label;
    std::string file;
  };
  httplib::Client raw("127.0.0.1", server_->port());
  raw.set_decompress(false);
  for (const Case& c :
       {Case{"/main/", "main", "/index.html"}, Case{"/tray-popover/", "tray-popover", "/popover.html"}}) {
    auto res = raw.Get(c.path.c_str(), {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_NE(res->body.find("__QUILLO_BRIDGE__"), std::string::npos);
    EXPECT_NE(res->body.find("(\"" + c.label + "\", "), std::string::npos);
    EXPECT_NE(res->body.find(server_->token()), std::string::npos);
    // The shim runs before the page's own scripts.
    EXPECT_LT(res->body.find("__QUILLO_BRIDGE__"), res->body.find("type=\"module\""));
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    EXPECT_FALSE(res->has_header("ETag"));
    auto original = decompress(*context_.assets->find(c.file));
    ASSERT_TRUE(original);
    // The page as built, with the shim on the headless transport right after <head>.
    std::string script = "<script>" + source_text("src/desktop/bridge_shim.js") + "(\"" + c.label + "\", " +
                         source_text("src/desktop/headless/headless_transport.js") + "(\"" + c.label +
                         "\", \"" + server_->token() + "\"));</script>";
    std::string expected = *original;
    auto head = expected.find("<head>");
    ASSERT_NE(head, std::string::npos);
    expected.insert(head + 6, script);
    EXPECT_EQ(res->body, expected);
  }
  for (const auto& file : context_.assets->files()) {
    if (!file.path.starts_with("/assets/")) continue;
    auto res = client().Get(std::string(file.path).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << file.path;
    EXPECT_EQ(sha256_base64(res->body), file.sha256) << file.path;
  }
  auto missing = client().Get("/settings/");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(HeadlessServerTest, bridge_answers_only_known_window_labels) {
  EXPECT_EQ(ipc("settings", {{"cmd", "echo"}}, auth()).first, 404);
  auto res = client().Get(events_path("setup").c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

TEST_F(HeadlessServerTest, every_call_is_answered_once_with_ok_or_err) {
  struct Case {
    const char* name;
    Json request;
    Json expected;
  };
  const Case cases[] = {
      {"answer", {{"cmd", "echo"}, {"args", {{"a", 1}}}}, {{"ok", {{"a", 1}}}}},
      {"missing args are an empty object", {{"cmd", "echo"}}, {{"ok", Json::object()}}},
      {"unknown command", {{"cmd", "nope"}}, {{"err", "Command nope not found"}}},
      {"handler throws", {{"cmd", "throws"}}, {{"err", "command failed"}}},
      {"handler drops the reply", {{"cmd", "drops"}}, {{"err", "command ended without an answer"}}},
      {"an answer that is no valid UTF-8 arrives repaired", {{"cmd", "not_text"}}, {{"ok", "a\uFFFDb"}}},
      {"refused plugin command",
       {{"cmd", "plugin:window|show"}},
       {{"err", "plugin:window|show command not allowed"}}},
      {"plugin command", {{"cmd", "plugin:app|version"}}, {{"ok", "1.0.9"}}},
  };
  for (const auto& c : cases) {
    auto [status, body] = ipc("tray-popover", c.request, auth());
    EXPECT_EQ(status, 200) << c.name;
    EXPECT_EQ(body, c.expected) << c.name;
  }
  auto res = client().Post("/ipc/main", auth(), "not json", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
}

TEST_F(HeadlessServerTest, body_naming_the_command_twice_is_refused_and_runs_nothing) {
  struct Case {
    const char* name;
    const char* body;
    int status;
  };
  const Case cases[] = {
      {"two commands", R"({"cmd":"echo","cmd":"plugin:app|version"})", 422},
      {"the same command twice", R"({"cmd":"echo","args":{"a":1},"cmd":"echo"})", 422},
      {"a `cmd` inside the arguments is theirs", R"({"cmd":"echo","args":{"cmd":"x"}})", 200},
  };
  for (const auto& c : cases) {
    auto res = client().Post("/ipc/main", auth(), c.body, "application/json");
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    if (c.status == 422) {
      EXPECT_EQ(Json::parse(res->body), (Json{{"err", "duplicate field `cmd`"}})) << c.name;
    }
  }
}

TEST_F(HeadlessServerTest, events_reach_every_window_and_emit_to_only_its_target) {
  StreamReader main(server_->port(), events_path("main"));
  StreamReader popover(server_->port(), events_path("tray-popover"));
  wait_for_streams("main", 1);
  wait_for_streams("tray-popover", 1);
  ipc("main",
      {{"cmd", "emit"}, {"args", {{"event", "worklog-saved"}, {"payload", 42}, {"to", "tray-popover"}}}},
      auth());
  std::string all = R"(data: {"event":"worklog-saved","payload":42})";
  std::string only = R"(data: {"event":"only","payload":1})";
  EXPECT_NE(popover.wait_for(only).find(all), std::string::npos);
  ipc("main", {{"cmd", "emit"}, {"args", {{"event", "config-changed"}, {"payload", nullptr}}}}, auth());
  std::string text = main.wait_for("config-changed");
  EXPECT_NE(text.find(all), std::string::npos);
  EXPECT_EQ(text.find(only), std::string::npos);
  ipc("main", {{"cmd", "not_text"}}, auth());
  EXPECT_NE(main.wait_for("not-text").find("data: {\"event\":\"not-text\",\"payload\":\"a\uFFFDb\"}"),
            std::string::npos);
}

TEST_F(HeadlessServerTest, channel_messages_arrive_before_the_answer) {
  StreamReader main(server_->port(), events_path("main"));
  wait_for_streams("main", 1);
  auto [status, body] = ipc(
      "main", {{"cmd", "refresh_cache"}, {"args", {{"onEvent", "__CHANNEL__:7"}, {"issueLimit", nullptr}}}},
      auth());
  EXPECT_EQ(body, (Json{{"ok", nullptr}}));
  std::string last = R"(data: {"channel":7,"message":{"done":true,"synced":3}})";
  std::string text = main.wait_for(last);
  auto first = text.find(R"(data: {"channel":7,"message":{"done":false,"synced":1}})");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, text.find(last));
  auto [s2, bad] = ipc("main", {{"cmd", "refresh_cache"}, {"args", {{"onEvent", "7"}}}}, auth());
  EXPECT_EQ(bad["err"], "invalid channel value `\"7\"`, expected a string in the `__CHANNEL__:ID` format");
}

TEST_F(HeadlessServerTest, bridge_line_names_the_address_and_token) {
  char buffer[256] = {};
  std::FILE* out = fmemopen(buffer, sizeof buffer, "w");
  print_bridge_line(out, *server_);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer), "bridge: http://127.0.0.1:" + std::to_string(server_->port()) +
                                     "/ token=" + server_->token() + "\n");
}

TEST_F(HeadlessServerTest, process_exit_ends_the_main_loop) {
  auto [status, body] = ipc("main", {{"cmd", "plugin:process|exit"}, {"args", {{"code", 3}}}}, auth());
  EXPECT_EQ(body, (Json{{"ok", nullptr}}));
  loop_thread_.join();
  loop_thread_ = std::thread([] {});
  EXPECT_TRUE(loop_->stopped());
}

TEST_F(HeadlessServerTest, calls_without_the_token_are_refused_before_their_body_is_read) {
  const std::string bearer = "Authorization: Bearer " + server_->token() + "\r\n";
  struct Case {
    const char* name;
    std::string headers;
    int status;
  };
  const Case cases[] = {
      {"chunked, no token", "Transfer-Encoding: chunked\r\n", 401},
      {"chunked, wrong token",
       "Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n"
       "Transfer-Encoding: chunked\r\n",
       401},
      {"16 MiB declared, no token", "Content-Length: 16777216\r\n", 401},
      {"16 MiB declared, foreign origin",
       bearer + "Origin: http://evil.example\r\nContent-Length: 16777216\r\n", 403},
      {"16 MiB declared, with the token", bearer + "Content-Length: 16777216\r\n", 413},
  };
  for (const auto& c : cases) {
    RawConnection conn(static_cast<std::uint16_t>(server_->port()));
    // Only the head goes out: an answer means the server did not wait for the body.
    ASSERT_TRUE(conn.send(head("POST /ipc/main HTTP/1.1", c.headers))) << c.name;
    EXPECT_EQ(conn.read_answer(10s).status, c.status) << c.name;
    EXPECT_TRUE(conn.closed_within(10s)) << c.name;
  }
}

TEST_F(HeadlessServerTest, chunked_call_bodies_are_cut_off_at_the_cap) {
  RawConnection conn(static_cast<std::uint16_t>(server_->port()));
  ASSERT_TRUE(conn.send(head("POST /ipc/main HTTP/1.1", "Authorization: Bearer " + server_->token() +
                                                            "\r\nTransfer-Encoding: chunked\r\n")));
  const std::string chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
  bool refused_early = false;
  for (int i = 0; i < 12 && !refused_early; ++i)  // 12 MiB offered, 8 MiB allowed
    refused_early = !conn.send(chunk);
  if (!refused_early) conn.send("0\r\n\r\n");
  auto answer = conn.read_answer(10s);
  EXPECT_TRUE(answer.status == 413 || refused_early) << answer.status;
  EXPECT_EQ(ipc("main", {{"cmd", "echo"}}, auth()).first, 200);
}

TEST_F(HeadlessServerTest, header_floods_are_refused) {
  struct Case {
    const char* name;
    std::string headers;
  };
  const Case cases[] = {
      {"many short header lines",
       [] {
         std::string h;
         for (int i = 0; i < 500; ++i) h += "X-A" + std::to_string(i) + ": b\r\n";
         return h;
       }()},
      {"one huge header", "X-Big: " + std::string(256 * 1024, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    RawConnection conn(static_cast<std::uint16_t>(server_->port()));
    conn.send(head("GET /main/ HTTP/1.1", c.headers));
    EXPECT_EQ(conn.read_answer(10s).status, 431) << c.name;
  }
}

TEST_F(HeadlessServerTest, slow_idle_and_unauthenticated_chunked_sockets_do_not_starve_a_call) {
  auto limits = HeadlessServer::limits_for_pages();
  limits.header_deadline = 1s;
  restart(limits);
  const auto port = static_cast<std::uint16_t>(server_->port());
  std::vector<std::unique_ptr<RawConnection>> idle, slow, chunked;
  for (int i = 0; i < 70; ++i) idle.push_back(std::make_unique<RawConnection>(port));
  for (int i = 0; i < 65; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port));
    slow.back()->send("POST /ipc/main HTTP/1.1\r\n");
  }
  // Each declares a 16 MiB chunk and sends the first 64 KiB of it.
  const std::string upload = head("POST /ipc/main HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
                             "1000000\r\n" + std::string(64 * 1024, 'a');
  for (int i = 0; i < 65; ++i) {
    chunked.push_back(std::make_unique<RawConnection>(port));
    chunked.back()->send(upload);
  }
  std::atomic<bool> done = false;
  std::thread trickle([&] {
    while (!done) {
      for (auto& c : slow) c->send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(100ms);
    }
  });

  auto [status, body] = ipc("main", {{"cmd", "echo"}, {"args", {{"under", "load"}}}}, auth());
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, (Json{{"ok", {{"under", "load"}}}}));

  for (auto& c : chunked) EXPECT_EQ(c->read_answer(10s).status, 401);
  for (auto& c : chunked) EXPECT_TRUE(c->closed_within(10s));
  for (auto& c : idle) EXPECT_TRUE(c->closed_within(10s));
  for (auto& c : slow) EXPECT_TRUE(c->closed_within(10s));
  done = true;
  trickle.join();
}

TEST_F(HeadlessServerTest, an_event_stream_holds_no_thread_and_ends_when_its_page_leaves) {
  std::vector<std::unique_ptr<StreamReader>> readers;
  // More streams than the server has handler threads.
  for (std::size_t i = 0; i < 2 * HeadlessServer::limits_for_pages().handler_threads; ++i)
    readers.push_back(std::make_unique<StreamReader>(server_->port(), events_path("main")));
  wait_for_streams("main", readers.size());
  EXPECT_EQ(ipc("main", {{"cmd", "echo"}}, auth()).first, 200);
  readers.clear();
  for (int i = 0; i < 10000 && hub_->stream_count("main") > 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(hub_->stream_count("main"), 0u);
}

TEST(InjectScript, goes_right_after_the_head_tag) {
  EXPECT_EQ(inject_script("<html><head lang=x><title>t</title></head></html>", "s"),
            "<html><head lang=x><script>s</script><title>t</title></head></html>");
  EXPECT_EQ(inject_script("<header>", "s"), "<script>s</script><header>");
}

}  // namespace
}  // namespace quillo::desktop::headless
