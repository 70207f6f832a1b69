/*
 * Tests the fake Jira server in two ways: raw HTTP requests whose answers are held against an
 * OpenAPI document, and client functions driven through injected faults. For the first,
 * conformance finds the declared response for a path, method and status, and check walks the body
 * against its schema, gathering problems instead of stopping at the first. The fixture tests use
 * the server that the fixture holds; the last test starts the fake as a separate program and
 * learns its port from the line it prints.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "jira_fixture.h"
#include "test_support.h"

// POSIX leaves this declaration to the program; posix_spawn gets it below so that the child
// inherits the environment.
extern char** environ;

namespace quillo::jira {
namespace {

using fakes::FakeWorklog;
using fakes::Fault;
using fakes::FaultKind;
using fakes::Route;
using nlohmann::json;

// Parsed on the first call and kept for the whole run, so references into it stay valid. A file
// that cannot be read or parsed makes json::parse throw.
const json& openapi() {
  static const json doc = [] {
    std::ifstream in(QUILLO_OPENAPI_FILE);
    return json::parse(in);
  }();
  return doc;
}

// Every key the answer holds is declared by the schema with a matching type.
void check(const json& value, const json& schema, const std::string& where,
           std::vector<std::string>& problems) {
  // A reference replaces the schema that holds it, so nothing beside it is looked at. The prefix
  // is cut by length: "#/components/schemas/ErrorCollection" leaves "ErrorCollection", and an
  // unknown name throws from at().
  if (schema.contains("$ref")) {
    const auto name = schema["$ref"].get<std::string>().substr(std::string("#/components/schemas/").size());
    check(value, openapi()["components"]["schemas"].at(name), where, problems);
    return;
  }
  // Each part is applied to the same value. There is no return afterwards, so a type or properties
  // standing beside allOf are applied too.
  if (schema.contains("allOf")) {
    for (const auto& part : schema["allOf"]) check(value, part, where, problems);
  }
  // Properties without a type count as an object. A schema with neither gets the empty type, which
  // matches no branch below.
  const std::string type = schema.value("type", schema.contains("properties") ? "object" : "");
  auto fail = [&](const std::string& why) { problems.push_back(where + ": " + why); };
  if (type == "string" && !value.is_string()) fail("expected string");
  if (type == "integer" && !value.is_number_integer()) fail("expected integer");
  if (type == "number" && !value.is_number()) fail("expected number");
  if (type == "boolean" && !value.is_boolean()) fail("expected boolean");
  if (type == "array") {
    if (!value.is_array()) return fail("expected array");
    // The path grows with the descent, so a wrong id in a first entry reads "$.worklogs[0].id:
    // expected string". Without items, the elements are held against an empty schema, which takes
    // anything.
    for (std::size_t i = 0; i < value.size(); ++i)
      check(value[i], schema.value("items", json::object()), where + "[" + std::to_string(i) + "]", problems);
  }
  if (type == "object") {
    if (!value.is_object()) return fail("expected object");
    const auto properties = schema.value("properties", json::object());
    // The loop runs over the value, so a declared key that is absent adds no problem.
    for (const auto& [key, item] : value.items()) {
      if (properties.contains(key)) {
        check(item, properties[key], where + "." + key, problems);
      } else if (!schema.contains("additionalProperties")) {
        fail("undeclared key " + key);
      }
    }
  }
}

// Takes the templated path, such as /rest/api/3/issue/{issueIdOrKey}, and the lower-case method;
// either one missing from the document throws. An empty result means that no problem was found.
std::vector<std::string> conformance(const std::string& path, const std::string& method, int status,
                                     const std::string& body) {
  const auto& operation = openapi()["paths"].at(path).at(method);
  const auto& responses = operation.at("responses");
  if (!responses.contains(std::to_string(status)))
    return {"status " + std::to_string(status) + " not declared"};
  const auto& response = responses[std::to_string(status)];
  std::vector<std::string> problems;
  if (!response.contains("content")) {
    // The description leaves error bodies out; Jira sends its error collection there.
    if (status >= 400) {
      // An empty error body does not pass, because json::parse throws on it.
      check(json::parse(body), json{{"$ref", "#/components/schemas/ErrorCollection"}}, "$", problems);
    } else if (!body.empty()) {
      problems.push_back("body where none is declared");
    }
    return problems;
  }
  check(json::parse(body), response["content"]["application/json"]["schema"], "$", problems);
  return problems;
}

class FakeJiraServer : public JiraFixture {
 protected:
  // Sends the Authorization header with each request, since the fake answers 401 without one. Only
  // POST and PUT use the body, and a method other than GET, POST or PUT is sent as DELETE.
  httplib::Result call(const std::string& method, const std::string& path, const std::string& body = {}) {
    httplib::Client http("127.0.0.1", fake_.port());
    httplib::Headers auth{{"Authorization", "Basic dTpw"}};
    if (method == "GET") return http.Get(path.c_str(), auth);
    if (method == "POST") return http.Post(path.c_str(), auth, body, "application/json");
    if (method == "PUT") return http.Put(path.c_str(), auth, body, "application/json");
    return http.Delete(path.c_str(), auth);
  }
};

TEST_F(FakeJiraServer, answers_follow_jiras_published_schemas) {
  fake_.set_myself({"acc-1", "User", "u@example.com", {{"48x48", "https://x/a.png"}}});
  const auto worklog = fake_.seed_worklog(
      FakeWorklog{"", "10001", "acc-1", "User", "2024-03-01T09:00:00.000+0000", 60, adf_from_text("hi")});
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::string body;
    std::string template_path;
    int status;
  };
  // The rows run in order against one server, so the delete stands after the update that needs the
  // same worklog. The server gets the concrete path, while the template path finds the
  // declaration.
  const Case cases[] = {
      {"myself", "GET", "/rest/api/3/myself", "", "/rest/api/3/myself", 200},
      {"issue", "GET", "/rest/api/3/issue/PROJ-1", "", "/rest/api/3/issue/{issueIdOrKey}", 200},
      {"missing_issue", "GET", "/rest/api/3/issue/NOPE-1", "", "/rest/api/3/issue/{issueIdOrKey}", 404},
      {"search", "POST", "/rest/api/3/search/jql", R"({"jql":"x","maxResults":1})", "/rest/api/3/search/jql",
       200},
      {"list_worklogs", "GET", "/rest/api/3/issue/10001/worklog", "",
       "/rest/api/3/issue/{issueIdOrKey}/worklog", 200},
      {"add_worklog", "POST", "/rest/api/3/issue/10001/worklog",
       R"({"started":"2024-03-01T10:00:00.000+0000","timeSpentSeconds":120})",
       "/rest/api/3/issue/{issueIdOrKey}/worklog", 201},
      {"update_worklog", "PUT", "/rest/api/3/issue/10001/worklog/" + worklog, R"({"timeSpentSeconds":180})",
       "/rest/api/3/issue/{issueIdOrKey}/worklog/{id}", 200},
      {"delete_worklog", "DELETE", "/rest/api/3/issue/10001/worklog/" + worklog, "",
       "/rest/api/3/issue/{issueIdOrKey}/worklog/{id}", 204},
  };
  for (const auto& c : cases) {
    auto res = call(c.method, c.path, c.body);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
    std::string method = c.method;
    // OpenAPI writes its method keys in lower case. The cast matters because tolower is undefined
    // for a negative char.
    for (auto& ch : method) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto problems = conformance(c.template_path, method, res->status, res->body);
    // The message is built only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(problems.empty()) << c.name << ": " << problems.front();
  }
}

// Jira refuses a time spent of 0 and a text node without a character; the
// fake answers both the same way, so a client that sends them fails its tests.
TEST_F(FakeJiraServer, refuses_zero_time_and_empty_text_nodes_as_jira_does) {
  const auto worklog = fake_.seed_worklog(
      FakeWorklog{"", "10001", "acc-1", "User", "2024-03-01T09:00:00.000+0000", 60, adf_from_text("hi")});
  const std::string empty_node =
      R"({"type":"doc","version":1,"content":[{"type":"paragraph","content":[{"type":"text","text":""}]}]})";
  const std::string empty_paragraph =
      R"({"type":"doc","version":1,"content":[{"type":"paragraph","content":[]}]})";
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::string body;
    int status;
  };
  const std::string add = "/rest/api/3/issue/10001/worklog";
  const std::string one = add + "/" + worklog;
  const Case cases[] = {
      {"add_zero_seconds", "POST", add, R"({"started":"2024-03-01T10:00:00.000+0000","timeSpentSeconds":0})",
       400},
      {"update_zero_seconds", "PUT", one, R"({"timeSpentSeconds":0})", 400},
      {"add_empty_text_node", "POST", add,
       R"({"started":"2024-03-01T10:00:00.000+0000","timeSpentSeconds":60,"comment":)" + empty_node + "}",
       400},
      {"update_empty_text_node", "PUT", one, R"({"comment":)" + empty_node + "}", 400},
      {"update_empty_paragraph_clears", "PUT", one, R"({"comment":)" + empty_paragraph + "}", 200},
  };
  for (const auto& c : cases) {
    auto res = call(c.method, c.path, c.body);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
  }
  // The four refused rows left nothing behind: there is still one entry of 60 seconds, and its
  // comment is the one from the accepted last row.
  ASSERT_EQ(fake_.worklogs("10001").size(), 1U);
  EXPECT_EQ(fake_.worklogs("10001")[0].time_spent_seconds, 60U);
  EXPECT_EQ(fake_.worklogs("10001")[0].comment, nlohmann::json::parse(empty_paragraph));
}

TEST_F(FakeJiraServer, apply_then_drop_creates_the_worklog_but_loses_the_answer) {
  // The client sees an offline error although the entry was stored, so such an error does not
  // prove that nothing was written.
  fake_.fail_next(Fault::of(FaultKind::ApplyThenDrop), 1, Route::AddWorklog);
  auto result = jira_add_worklog(client(), "10001", 1700000000000, 60, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_TRUE(is_offline_error(result.error()));
  // Stored under the id 10001 and read back by key, so the fake must treat both as the same issue.
  EXPECT_EQ(fake_.worklogs("PROJ-1").size(), 1U);
}

TEST_F(FakeJiraServer, drop_share_is_repeatable_for_a_seed) {
  // Setting the share again with the same seed restarts the sequence, so both runs of twelve calls
  // must fail at the same positions. The checks for 'x' and 'o' rule out a pattern that is equal
  // only because every call ended alike.
  auto pattern = [&] {
    fake_.set_drop_share(0.5, 42);
    std::string out;
    for (int i = 0; i < 12; ++i) out += jira_get_myself(client()) ? 'o' : 'x';
    return out;
  };
  const auto first = pattern();
  EXPECT_EQ(pattern(), first);
  EXPECT_NE(first.find('x'), std::string::npos);
  EXPECT_NE(first.find('o'), std::string::npos);
}

TEST_F(FakeJiraServer, counts_requests_in_flight) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(jira_get_myself(client()));
  EXPECT_EQ(fake_.max_in_flight(), 1U);
  fake_.fail_next(Fault::of(FaultKind::Hang), 3, Route::Myself);
  std::vector<std::thread> callers;
  // The count already stands at 3 from the calls above, so 6 means that the requests of all three
  // threads have arrived.
  for (int i = 0; i < 3; ++i) callers.emplace_back([&] { static_cast<void>(jira_get_myself(client())); });
  while (fake_.request_count(Route::Myself) < 6) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(fake_.max_in_flight(), 3U);
  // Must come before the joins, as the callers are still waiting for their answers.
  fake_.release_hangs();
  for (auto& t : callers) t.join();
}

TEST_F(FakeJiraServer, unauthenticated_requests_answer401) {
  httplib::Client http("127.0.0.1", fake_.port());
  auto res = http.Get("/rest/api/3/myself");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

TEST(FakeJiraProgram, starts_on_any_port_prints_it_and_stops_when_stdin_closes) {
  // to_child becomes the program's stdin and from_child its stdout. Nothing is written to stdin;
  // holding it open keeps the program running.
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  // If the child kept this write end, its stdin would never reach end of file and the program
  // would not stop.
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  std::string program = QUILLO_FAKE_JIRA_PROGRAM;
  std::string port_flag = "--port";
  // Port 0 lets the system pick a free port, so the printed line is the only way to learn it.
  std::string port_value = "0";
  char* argv[] = {program.data(), port_flag.data(), port_value.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);

  // The parent has closed its copy of the write end, so a program that exits before printing ends
  // this loop with end of file instead of blocking it.
  std::string line;
  char ch = 0;
  while (::read(from_child[0], &ch, 1) == 1 && ch != '\n') line += ch;
  ASSERT_TRUE(line.starts_with("fake-jira: http://127.0.0.1:")) << line;
  const auto base = line.substr(std::string("fake-jira: ").size());
  EXPECT_NE(base, "http://127.0.0.1:0");

  auto user = jira_get_myself(build_jira_client(JiraConfig{base, "e", "t", {}, {}}));
  EXPECT_TRUE(user) << to_string(user.error());

  ::close(to_child[1]);
  // With the last write end closed, the program sees end of file and has to exit by itself;
  // waitpid has no time limit here.
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(from_child[0]);
}

}  // namespace
}  // namespace quillo::jira
