// The access gate: origin, window, the access list, the exemption and the texts.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <variant>

#include "bridge/acl/access_data.hpp"
#include "bridge/acl/command_name.hpp"
#include "bridge/protocol/names.hpp"
#include "builtin.hpp"

namespace quorva::bridge::acl {
namespace {

// The gate exempts the name the page scripts use, and treats the invocation scheme as local.
static_assert(kChannelFetchCommand == protocol::kChannelFetchCommand);
// Both pairs of constants are compared at compile time, so a change to just one side stops the
// build instead of making requests fail at run time.
static_assert(kInvocationScheme == protocol::kIpcScheme);

using testing::builtin_access;
using testing::url;

constexpr std::string_view kLocalPage = "quorva://localhost/index.html";
// Stands for the remote page. The built-in entries are local ones, so this address is refused each
// family Command except the channel fetch.
constexpr std::string_view kStartAddress = "https://app.quorva.ai/";

// What a passed gate must report: the two parts of the Command name and the number of access
// entries that granted it.
struct Admit {
  std::string family;
  std::string operation;
  // 0 for the exempted channel fetch, which passes without an entry; 1 for a Command found in the
  // list.
  std::size_t grants;
};
using Outcome = std::variant<Admit, std::string /* the error text */>;

// One request to the gate and its outcome. The type held by `expected` decides the kind of check:
// an Admit means that it must pass, a text that it must be refused with exactly that message.
struct GateCase {
  const char* what;
  std::string command;
  std::string window;
  std::string webview;
  // A view, so it must refer to text that outlives the case; the tables use literals and the two
  // constants above.
  std::string_view page;
  Outcome expected;
};

// Sends the same request through gate, which returns the details, and check, which is tested for
// success or error only, and requires both to agree. A fatal ASSERT returns from this function
// alone, so the caller's loop goes on with its next case.
void expect_outcome(const AccessChecker& checker, const GateCase& c) {
  auto got = checker.gate(c.command, c.window, c.webview, url(c.page));
  auto checked = checker.check(c.command, c.window, c.webview, url(c.page));
  // get_if returns null when the variant holds the text, which leads to the refusal branch.
  if (const auto* admit = std::get_if<Admit>(&c.expected)) {
    ASSERT_TRUE(got) << c.what << ": " << got.error().message;
    EXPECT_TRUE(checked) << c.what;
    EXPECT_EQ(got->family, admit->family) << c.what;
    EXPECT_EQ(got->operation, admit->operation) << c.what;
    EXPECT_EQ(got->grants.size(), admit->grants) << c.what;
  } else {
    const auto& text = std::get<std::string>(c.expected);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message, text) << c.what;
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error().message, text) << c.what;
  }
}

TEST(Gate, BuiltInAccessList) {
  // The length is given because a plain literal would end at the NUL: 18 visible characters plus
  // the NUL make 19.
  const std::string nul_suffixed("plugin:window|show\0", 19);
  // The order of the checks shows in the texts. A family Command that is not granted gets "not
  // allowed by ACL" on a local page too, even if no such family exists. Another name is an
  // application Command: a local page gets "not found" in whichever window it is, and a remote
  // page gets "not allowed". Names are compared whole and with case, so an added piece, a trailing
  // NUL or a capital P is never taken for the granted Command.
  const std::vector<GateCase> cases = {
      {"granted to a local page of main", "plugin:window|show", "main", "main", kLocalPage, Admit{"window", "show", 1}},
      {"refused to the start address", "plugin:window|show", "main", "main", kStartAddress,
       "Command plugin:window|show not allowed by ACL"},
      {"refused to a loopback http page", "plugin:window|show", "main", "main", "http://127.0.0.1:1430/",
       "Command plugin:window|show not allowed by ACL"},
      {"refused in another window", "plugin:window|show", "settings", "main", kLocalPage,
       "Command plugin:window|show not allowed by ACL"},
      {"window labels are case-sensitive", "plugin:window|show", "Main", "Main", kLocalPage,
       "Command plugin:window|show not allowed by ACL"},
      {"the window pattern suffices", "plugin:window|show", "main", "other", kLocalPage, Admit{"window", "show", 1}},
      {"a page on the invocation scheme is local", "plugin:app|version", "main", "main", "ipc://localhost/",
       Admit{"app", "version", 1}},
      {"any page on the app-protocol scheme is local", "plugin:app|version", "main", "main", "quorva://elsewhere/x",
       Admit{"app", "version", 1}},
      {"in the manifest, not granted", "plugin:window|maximize", "main", "main", kLocalPage,
       "Command plugin:window|maximize not allowed by ACL"},
      {"a family nobody registers", "plugin:camera|open", "main", "main", kLocalPage,
       "Command plugin:camera|open not allowed by ACL"},
      {"no operation", "plugin:window", "main", "main", kLocalPage, "Command plugin:window not allowed by ACL"},
      {"empty family and operation", "plugin:", "main", "main", kLocalPage, "Command plugin: not allowed by ACL"},
      {"a further piece", "plugin:app|version|more", "main", "main", kLocalPage,
       "Command plugin:app|version|more not allowed by ACL"},
      {"a trailing NUL byte", nul_suffixed, "main", "main", kLocalPage,
       "Command " + nul_suffixed + " not allowed by ACL"},
      {"capital P is an application Command, local", "Plugin:app|version", "main", "main", kLocalPage,
       "Command Plugin:app|version not found"},
      {"capital P is an application Command, remote", "Plugin:app|version", "main", "main", kStartAddress,
       "Command Plugin:app|version not allowed by ACL"},
      {"empty application Command, local", "", "main", "main", kLocalPage, "Command  not found"},
      {"application Command in another window, local", "greet", "other", "other", kLocalPage,
       "Command greet not found"},
      {"channel fetch from the start address", std::string(kChannelFetchCommand), "main", "main", kStartAddress,
       Admit{std::string(kChannelFamily), "fetch", 0}},
      {"channel fetch from any window", std::string(kChannelFetchCommand), "other", "other",
       "http://127.0.0.1:9/", Admit{std::string(kChannelFamily), "fetch", 0}},
      {"the exemption is for the exact name", std::string(kChannelFetchCommand) + "|x", "main", "main",
       kStartAddress, "Command plugin:__quorva_channel__|fetch|x not allowed by ACL"},
      {"shortcut register", "plugin:global-shortcut|register", "main", "main", kLocalPage,
       Admit{"global-shortcut", "register", 1}},
      {"shortcut unregister", "plugin:global-shortcut|unregister", "main", "main", kLocalPage,
       Admit{"global-shortcut", "unregister", 1}},
      {"shortcut is_registered", "plugin:global-shortcut|is_registered", "main", "main", kLocalPage,
       Admit{"global-shortcut", "is_registered", 1}},
      {"shortcut register_all", "plugin:global-shortcut|register_all", "main", "main", kLocalPage,
       "Command plugin:global-shortcut|register_all not allowed by ACL"},
      {"shortcut unregister_all", "plugin:global-shortcut|unregister_all", "main", "main", kLocalPage,
       "Command plugin:global-shortcut|unregister_all not allowed by ACL"},
      {"the framework-version command", std::string(kShellVersionCommand), "main", "main", kLocalPage,
       Admit{"app", std::string(kShellVersionOperation), 1}},
      {"the default window icon", "plugin:app|default_window_icon", "main", "main", kLocalPage,
       Admit{"app", "default_window_icon", 1}},
      {"app_hide is not granted", "plugin:app|app_hide", "main", "main", kLocalPage,
       "Command plugin:app|app_hide not allowed by ACL"},
      {"granted without a handler still passes the gate", "plugin:window|activity_name", "main", "main", kLocalPage,
       Admit{"window", "activity_name", 1}},
      {"notification show", "plugin:notification|show", "main", "main", kLocalPage,
       Admit{"notification", "show", 1}},
  };
  for (const auto& c : cases) expect_outcome(builtin_access().checker, c);
}

// Every operation of every manifest, from a local page of main and from the start address.
TEST(Gate, EveryManifestOperation) {
  const AccessChecker& checker = builtin_access().checker;
  std::size_t granted = 0, refused = 0;
  for (const auto& [key, manifest] : checker.manifests()) {
    for (const auto& [id, permission] : manifest.permissions) {
      // Skips the deny permissions, so each operation is visited once and not twice.
      if (permission.allowed.empty()) continue;
      // Turns a manifest key into the family used in Command names: "core:window" and "show" give
      // "plugin:window|show".
      std::string command = family_command(manifest_family(key), permission.allowed[0]);
      auto remote = checker.check(command, "main", "main", url(kStartAddress));
      // Holds for granted operations too, because their entries are for local pages.
      ASSERT_FALSE(remote) << command;
      EXPECT_EQ(remote.error().message, not_allowed_text(command));

      auto local = checker.gate(command, "main", "main", url(kLocalPage));
      // The access list itself decides what to expect, so this loop tests that the gate follows
      // the list, and the totals below fix how long the list is.
      bool listed = checker.access_list().allowed.contains(command);
      EXPECT_EQ(local.has_value(), listed) << command;
      if (local) {
        ++granted;
        ASSERT_EQ(local->grants.size(), 1u);
        // Compares the entry handles directly, so the gate must pass on the entry from the list
        // and not merely report success.
        EXPECT_EQ(local->grants[0], checker.access_list().allowed.at(command)[0]) << "the granting entry is attached";
      } else {
        ++refused;
        EXPECT_EQ(local.error().message, not_allowed_text(command));
      }
    }
  }
  EXPECT_EQ(granted, 116u);
  // 116 + 68 = 184, the number of operations in all manifests, so none was skipped.
  EXPECT_EQ(refused, 68u);
}

// Alternates a refused and an allowed request for the same Command three times. If a refusal were
// remembered, or changed the list, the next local request or the final size would show it.
TEST(Gate, ARefusalLeavesNothingBehind) {
  const AccessChecker& checker = builtin_access().checker;
  for (int i = 0; i < 3; ++i) {
    auto refused = checker.check("plugin:window|show", "main", "main", url(kStartAddress));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Command plugin:window|show not allowed by ACL");
    EXPECT_TRUE(checker.check("plugin:window|show", "main", "main", url(kLocalPage)));
  }
  EXPECT_EQ(checker.access_list().allowed.size(), 116u);
}

TEST(Gate, ConcurrentChecksAgree) {
  const AccessChecker& checker = builtin_access().checker;
  // Parsed before the threads start, because url throws on bad text and an exception that leaves a
  // thread ends the process. The threads then only read the two values.
  const platform::Url local = url(kLocalPage), remote = url(kStartAddress);
  std::vector<std::thread> threads;
  // Mismatches are counted here and asserted once after the joins. The counter is atomic because
  // four threads may raise it together.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread makes 500 rounds of one request that must pass and one that must fail, 4000
      // checks in all.
      for (int i = 0; i < 500; ++i) {
        if (!checker.check("plugin:window|show", "main", "main", local)) ++wrong;
        if (checker.check("plugin:window|show", "main", "main", remote)) ++wrong;
      }
    });
  }
  // The threads hold references to locals of this test, so they must end before it returns, and
  // before the count is read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Rules that the built-in list does not use: deny entries, webview patterns, remote origins.
constexpr std::array<std::string_view, 2> kDemoOps{"run", "stop"};
constexpr std::array<std::string_view, 2> kDemoDefault{"allow-run", "allow-stop"};

// Builds a complete checker from the two-operation table and the given Capabilities. It throws on
// failure because a function that returns a value cannot use a fatal ASSERT; GoogleTest reports
// the exception as a failed test.
AccessChecker demo_checker(std::vector<Capability> capabilities) {
  const std::vector<ManifestTable> tables = {{"demo", kDemoOps, kDemoDefault}};
  auto manifests = build_manifests(tables);
  if (!manifests) throw std::runtime_error(manifests.error().message);
  // Needs the manifests to look up the references, so it must run before they are moved into the
  // checker below.
  auto list = resolve_capabilities(*manifests, capabilities);
  if (!list) throw std::runtime_error(list.error().message);
  // Sets which app-protocol origin counts as local; it matches the scheme of kLocalPage.
  auto classifier = OriginClassifier::make("quorva://localhost");
  if (!classifier) throw std::runtime_error(classifier.error().message);
  return AccessChecker(std::move(*manifests), std::move(*list), std::move(*classifier));
}

TEST(Gate, DenyWinsOverAllowForTheSameOrigin) {
  // The default set allows both operations and the second permission denies run again. run
  // therefore has an allow and a deny for the same origin, while stop keeps its allow alone.
  auto checker = demo_checker({{"c", {"main"}, {}, std::nullopt, {"demo:default", "demo:deny-run"}}});
  const std::vector<GateCase> cases = {
      {"denied", "plugin:demo|run", "main", "main", kLocalPage, "Command plugin:demo|run not allowed by ACL"},
      {"denied in every window", "plugin:demo|run", "other", "other", kLocalPage,
       "Command plugin:demo|run not allowed by ACL"},
      {"the other operation", "plugin:demo|stop", "main", "main", kLocalPage, Admit{"demo", "stop", 1}},
  };
  for (const auto& c : cases) expect_outcome(checker, c);
}

TEST(Gate, WebviewPatternsAndRemoteRules) {
  // The first Capability can match by window or by webview label, and one match is enough. The
  // second has a remote pattern, which replaces the local rule instead of adding to it, so local
  // pages are refused.
  auto checker = demo_checker({
      {"views", {"main"}, {"panel-?", "side[0-9]"}, std::nullopt, {"demo:allow-run"}},
      {"web", {"main"}, {}, "https://app.quorva.ai/*", {"demo:allow-stop"}},
  });
  // "?" stands for exactly one character: "panel-a" matches and "panel-ab" does not. The slash
  // before the star ends the host name, so "app.quorva.ai.evil.test" does not match although it
  // begins with the same text.
  const std::vector<GateCase> cases = {
      {"webview pattern, other window", "plugin:demo|run", "other", "panel-a", kLocalPage, Admit{"demo", "run", 1}},
      {"class pattern", "plugin:demo|run", "other", "side7", kLocalPage, Admit{"demo", "run", 1}},
      {"neither pattern", "plugin:demo|run", "other", "panel-ab", kLocalPage,
       "Command plugin:demo|run not allowed by ACL"},
      {"local rule refuses remote", "plugin:demo|run", "main", "main", kStartAddress,
       "Command plugin:demo|run not allowed by ACL"},
      {"remote rule grants its pages", "plugin:demo|stop", "main", "main", "https://app.quorva.ai/meet?x=1",
       Admit{"demo", "stop", 1}},
      {"remote rule refuses other hosts", "plugin:demo|stop", "main", "main", "https://app.quorva.ai.evil.test/",
       "Command plugin:demo|stop not allowed by ACL"},
      {"remote rule refuses local pages", "plugin:demo|stop", "main", "main", kLocalPage,
       "Command plugin:demo|stop not allowed by ACL"},
  };
  for (const auto& c : cases) expect_outcome(checker, c);
}

// Covers the parser on its own, which never fails: it reports whether the name has the exact
// "plugin:" prefix and leaves missing parts empty.
TEST(CommandName, SplitsFamilyAndOperation) {
  struct Case {
    std::string_view name;
    bool family_command;
    std::string_view family, operation;
  };
  // Only the first two pieces are kept, so "version|extra|more" yields "version". The gate still
  // refuses such a name, so the parsed parts must not be used alone to decide about access.
  const Case cases[] = {
      {"plugin:window|set_focus", true, "window", "set_focus"},
      {"plugin:window", true, "window", ""},
      {"plugin:window|", true, "window", ""},
      {"plugin:app|version|extra|more", true, "app", "version"},
      {"plugin:|x", true, "", "x"},
      {"Plugin:window|show", false, "", ""},
      {"plugin", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    CommandName got = parse_command_name(c.name);
    EXPECT_EQ(got.family_command, c.family_command) << c.name;
    EXPECT_EQ(got.family, c.family) << c.name;
    EXPECT_EQ(got.operation, c.operation) << c.name;
  }
  // The ready-made constants must equal what the builder makes from their parts, otherwise the
  // exemption and the framework-version grant would name other Commands than callers build.
  EXPECT_EQ(family_command(kChannelFamily, kChannelFetchOperation), kChannelFetchCommand);
  EXPECT_EQ(family_command("app", kShellVersionOperation), kShellVersionCommand);
  EXPECT_EQ(plugin_not_found_text("camera"), "plugin camera not found");
  EXPECT_EQ(command_not_found_text("activity_name"), "Command activity_name not found");
}

}  // namespace
}  // namespace quorva::bridge::acl
