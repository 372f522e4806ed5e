/*
 * Checks how a table of named operation families routes a call to its handler and turns the
 * result, or the failure, into a reply. The fixture builds calls whose responder appends to one
 * shared vector, so a test reads the answers in the order they were given. A pool that only stores
 * its tasks lets the test decide when deferred work runs. The table also keeps scripts, whose
 * order and wrapping are checked last.
 */
#include "bridge/commands/family_table.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::bridge::commands {
namespace {

using nlohmann::json;

class RecordingPool final : public platform::TaskPool {
 public:
  void spawn(platform::Task task) override { tasks.push_back(std::move(task)); }
  std::vector<platform::Task> tasks;
};

struct Fixture {
  fake::FakeBackend backend;
  app::App app{backend, [](const std::string&) {}};
  std::vector<protocol::Reply> replies;

  Call call(const std::string& operation, json body = json::object()) {
    protocol::Invocation invocation;
    invocation.body = std::move(body);
    invocation.webview_label = "main";
    // The responder captures this, so the fixture has to outlive the calls made from it and their
    // copies.
    return Call(app, std::move(invocation), operation, {},
                protocol::Responder([this](protocol::Reply r) { replies.push_back(std::move(r)); }), {});
  }
};

TEST(FamilyTable, RoutesByFamilyAndOperation) {
  Fixture f;
  FamilyTable table;
  Family family{"sample", {}};
  family.operations["echo"] = answer_with([](const Call& c) -> Result<json> {
    auto text = c.args().required<std::string>("text");
    if (!text) return std::unexpected(text.error());
    return *text;
  });
  family.operations["later"] = answer_with([](const Call&) -> Result<json> { return 7; }, Runs::AsTask);
  family.operations["throws"] = Operation{[](const Call&) -> void { throw std::runtime_error("boom"); }};
  ASSERT_TRUE(table.add(std::move(family)));
  // The name alone makes a duplicate: this family has no operations and is still refused.
  EXPECT_EQ(table.add(Family{"sample", {}}).error().message, "plugin `sample` is already registered");

  RecordingPool pool;
  table.dispatch("sample", f.call("echo", {{"text", "hi"}}), pool);
  table.dispatch("sample", f.call("echo"), pool);
  table.dispatch("missing", f.call("echo"), pool);
  table.dispatch("sample", f.call("nothing"), pool);
  table.dispatch("sample", f.call("throws"), pool);
  // One reply per dispatch, in call order. They are compared before any stored task runs, so these
  // operations answered inside dispatch.
  const std::vector<protocol::Reply> expected = {
      protocol::Reply::ok("hi"),
      protocol::Reply::error("invalid args `text` for command `echo`: command echo missing required key text"),
      protocol::Reply::error("plugin missing not found"),
      protocol::Reply::error("Command nothing not found"),
      protocol::Reply::error("boom"),
  };
  EXPECT_EQ(f.replies, expected);

  // A task answers when the pool runs it, once.
  table.dispatch("sample", f.call("later"), pool);
  EXPECT_EQ(f.replies.size(), 5u);
  ASSERT_EQ(pool.tasks.size(), 1u);
  pool.tasks[0]();
  EXPECT_EQ(f.replies.back(), protocol::Reply::ok(7));
}

TEST(FamilyTable, ACallIsAnsweredOnce) {
  Fixture f;
  Call c = f.call("x");
  // Copies share the answered state: ok on one makes error on the other return false.
  Call copy = c;
  EXPECT_TRUE(c.ok(1));
  EXPECT_FALSE(copy.error("late"));
  EXPECT_TRUE(copy.answered());
  EXPECT_EQ(f.replies.size(), 1u);
}

TEST(FamilyTable, ServiceScriptsComeFirstAndReplacementKeepsThePlace) {
  FamilyTable table;
  table.add_script("path", "A");
  table.add_script("event", "B");
  table.add_script("notification", "N", ScriptProvider::Service);
  table.add_script("path", "A2");
  // N was added last but leads as a Service script, and A2 takes the slot of A ahead of B.
  const std::vector<std::string> expected = {"(function(){N\n})();", "(function(){A2\n})();", "(function(){B\n})();"};
  EXPECT_EQ(table.scripts(), expected);
}

}  // namespace
}  // namespace quorva::bridge::commands
