// The "window", "webview" and "app" families through the bridge, as installed by
// the real start-up on the fake window shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/acl/access_data.hpp"
#include "bridge/acl/command_name.hpp"
#include "bridge/bridge.hpp"
#include "src/startup.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::bridge {
namespace {

using nlohmann::json;
using platform::Monitor;

// Starts the application on a fake backend and sends commands through its bridge as a page would,
// comparing the JSON text of replies and the state of the fake windows. Each test body runs inside
// the event loop, where an invocation is dispatched, the queued work is drained and the reply
// collected. The page address decides whether a call counts as local or remote.
constexpr const char* kLocal = "quorva://localhost/index.html";
constexpr const char* kRemote = "https://app.quorva.ai/";

// One application run on its own fake backend. A test may adjust the backend before run, but app
// is null until start-up has called the on_app hook, so commands can be invoked only from within
// the callback.
struct Shell {
  fake::FakeBackend backend;
  app::App* app = nullptr;

  void run(const std::function<void(Shell&)>& act) {
    // Static storage keeps the page bytes valid for the whole run, whoever holds on to them. The
    // size passed below leaves out the terminating NUL of the literal.
    static const std::uint8_t page[] = "<html></html>";
    StartupInputs inputs;
    inputs.config.start_url = "index.html";
    inputs.config.assets = app::AssetTable({{"index.html", "text/html", {page, sizeof page - 1}}});
    inputs.hooks.on_app = [this](app::App& a) { app = &a; };
    // The callback runs while the application is up, then quits the loop with code 0, which start
    // hands back and the assertion below expects. A fatal assertion inside the callback leaves
    // only the callback, so the quit still happens.
    backend.while_running = [&](fake::FakeBackend&) {
      act(*this);
      backend.loop().quit(0);
    };
    ASSERT_EQ(start(backend, std::move(inputs)), 0);
  }

  fake::FakeWindow& main() { return *backend.window("main"); }

  // Separates a reply given during dispatch from one that needed the event loop, which is how the
  // tests tell immediate commands from those that wait for the main thread.
  struct Outcome {
    bool at_once = false;                 // answered before the event loop ran again
    std::optional<protocol::Reply> reply;  // after it ran
    // Flattens a reply to one comparable string. An error keeps its JSON quoting after the word,
    // as in `error "window not found"`. The body must be JSON text, since std::get throws for
    // another alternative.
    std::string text() const {
      if (!reply) return "<no reply>";
      const auto& body = std::get<protocol::JsonText>(reply->body).text;
      return reply->is_error() ? "error " + body : body;
    }
  };

  // Invokes `command` from the web view "main" as a page of `origin` would.
  Outcome invoke(const std::string& command, const std::string& body = "{}", const std::string& origin = kLocal) {
    // The slot is shared with the responder because the reply may come after dispatch has
    // returned; an empty slot means no reply yet.
    auto got = std::make_shared<std::optional<protocol::Reply>>();
    protocol::Invocation invocation;
    invocation.command = command;
    invocation.page_address = *platform::parse_url(origin);
    invocation.body = json::parse(body);
    invocation.webview_label = "main";
    find_bridge(*app)->dispatch(std::move(invocation),
                                protocol::Responder([got](protocol::Reply r) { *got = std::move(r); }));
    Outcome out;
    // Has to be read before the drain below, which would otherwise make every answered command
    // look immediate.
    out.at_once = got->has_value();
    backend.fake_loop().drain();
    out.reply = *got;
    return out;
  }
  std::string text(const std::string& command, const std::string& body = "{}") { return invoke(command, body).text(); }
};

TEST(CommandFamilies, QueriesAnswerWithTheirShapesInPhysicalPixels) {
  Shell shell;
  shell.run([](Shell& s) {
    // With scale 2 the position (100, 50) reads back as (200, 100). The inner position lies 30
    // units lower, so its y is (50 + 30) * 2 = 160, and the outer height is (800 + 30) * 2 = 1660.
    s.main().move_to({100, 50});
    s.main().set_scale_factor(2);
    // The cursor comes back unscaled as 10.25 and 20.0, because it takes the scale of the monitor
    // under it, here 1, and not the window's 2.
    s.backend.cursor = {10.25, 20};
    struct Case {
      const char* command;
      const char* body;
      const char* reply;
    };
    // Replies are compared as text, so field order and number format count: a scale is `2.0` while
    // pixel sizes are integers. An empty or null label means the calling window, and labels
    // respect case, so `Main` is not found. A command that is granted but has no handler gives a
    // different error from one that is not granted.
    const Case cases[] = {
        {"plugin:window|scale_factor", "{}", "2.0"},
        {"plugin:window|outer_position", "{}", R"({"x":200,"y":100})"},
        {"plugin:window|inner_position", "{}", R"({"x":200,"y":160})"},  // under the fake's 30-unit title bar
        {"plugin:window|inner_size", "{}", R"({"width":2560,"height":1600})"},
        {"plugin:window|outer_size", "{}", R"({"width":2560,"height":1660})"},
        {"plugin:window|title", "{}", R"("QUORVA")"},
        {"plugin:window|theme", "{}", R"("light")"},
        {"plugin:window|is_fullscreen", "{}", "false"},
        {"plugin:window|is_minimized", "{}", "false"},
        {"plugin:window|is_maximized", "{}", "false"},
        {"plugin:window|is_focused", "{}", "true"},
        {"plugin:window|is_decorated", "{}", "true"},
        {"plugin:window|is_resizable", "{}", "true"},
        {"plugin:window|is_maximizable", "{}", "true"},
        {"plugin:window|is_minimizable", "{}", "true"},
        {"plugin:window|is_closable", "{}", "true"},
        {"plugin:window|is_visible", "{}", "true"},
        {"plugin:window|is_enabled", "{}", "true"},
        {"plugin:window|is_always_on_top", "{}", "false"},
        {"plugin:window|get_all_windows", "{}", R"(["main"])"},
        {"plugin:window|cursor_position", "{}", R"({"x":10.25,"y":20.0})"},
        {"plugin:window|primary_monitor", "{}",
         R"({"name":"fake","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
         R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1050}},"scaleFactor":1.0})"},
        {"plugin:webview|get_all_webviews", "{}", R"([{"window_label":"main","label":"main"}])"},
        {"plugin:webview|webview_position", "{}", R"({"x":0,"y":0})"},
        {"plugin:webview|webview_size", R"({"label":"main"})", R"({"width":2560,"height":1600})"},
        {"plugin:app|version", "{}", R"("1.0.0")"},
        {"plugin:app|name", "{}", R"("QUORVA")"},
        {"plugin:app|identifier", "{}", R"("ai.quorva.app")"},
        {"plugin:app|bundle_type", "{}", "null"},
        {"plugin:app|supports_multiple_windows", "{}", "true"},
        {acl::kShellVersionCommand.data(), "{}", R"("1.0.0")"},
        // Target resolution and argument texts.
        {"plugin:window|title", R"({"label":""})", R"("QUORVA")"},
        {"plugin:window|title", R"({"label":null})", R"("QUORVA")"},
        {"plugin:window|title", R"({"label":"nowhere"})", R"(error "window not found")"},
        {"plugin:window|show", R"({"label":"Main"})", R"(error "window not found")"},
        {"plugin:webview|webview_size", R"({"label":"nowhere"})", R"(error "webview not found")"},
        {"plugin:window|is_visible", R"({"label":true})",
         R"(error "invalid args `label` for command `is_visible`: invalid type: boolean `true`, expected a string")"},
        {"plugin:window|monitor_from_point", R"({"x":5})",
         R"(error "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y")"},
        // Granted, but without a handler on this platform.
        {"plugin:window|activity_name", "{}", R"(error "Command activity_name not found")"},
        {"plugin:window|scene_identifier", "{}", R"(error "Command scene_identifier not found")"},
        {"plugin:webview|internal_toggle_devtools", "{}", R"(error "Command internal_toggle_devtools not found")"},
        {"plugin:app|register_listener", "{}", R"(error "Command register_listener not found")"},
        {"plugin:app|remove_listener", "{}", R"(error "Command remove_listener not found")"},
        // In the manifests but not granted.
        {"plugin:window|maximize", "{}", R"(error "Command plugin:window|maximize not allowed by ACL")"},
    };
    for (const auto& c : cases) EXPECT_EQ(s.text(c.command, c.body), c.reply) << c.command << " " << c.body;
    // The icon is a new image in the web view's Resource Table on each call.
    const auto icon = s.text("plugin:app|default_window_icon");
    // The reply is a resource number, so two calls must give different numbers even though the
    // icon is the same.
    EXPECT_TRUE(nlohmann::json::parse(icon).is_number_unsigned()) << icon;
    EXPECT_NE(s.text("plugin:app|default_window_icon"), icon);

    s.main().set_theme(platform::Theme::Dark);
    EXPECT_EQ(s.text("plugin:window|theme"), R"("dark")");
  });
}

// Every granted Command of the three families reaches its family from a local
// page and is refused from a remote one.
TEST(CommandFamilies, EveryGrantedCommandIsServedLocallyAndRefusedRemotely) {
  Shell shell;
  shell.run([](Shell& s) {
    std::size_t granted = 0;
    // The names come from the access list of the running application, so a newly granted command
    // is exercised without being added here.
    for (const auto& [name, entries] : s.app->config().access->checker.access_list().allowed) {
      const auto parsed = acl::parse_command_name(name);
      if (parsed.family != "window" && parsed.family != "webview" && parsed.family != "app") continue;
      ++granted;
      // The x and y are there for monitor_from_point, which requires both. Commands that take no
      // point are sent the same body.
      auto local = s.invoke(name, R"({"x":1,"y":1})");
      ASSERT_TRUE(local.reply) << name;
      // Only the absence of these two phrases is checked, not success. A granted command without a
      // handler answers `Command ... not found` and still passes.
      EXPECT_EQ(local.text().find("not allowed"), std::string::npos) << name << ": " << local.text();
      EXPECT_EQ(local.text().find("plugin "), std::string::npos) << name << ": " << local.text();
      // The remote refusal is compared in full, and dump adds the JSON quotes that the error body
      // carries.
      EXPECT_EQ(s.invoke(name, "{}", kRemote).text(), "error " + json(acl::not_allowed_text(name)).dump());
    }
    // Pins the size of the grant list, so adding or removing a granted command in these families
    // means updating this number. It also keeps the loop from passing on an empty list.
    EXPECT_EQ(granted, 45u);
  });
}

TEST(CommandFamilies, WindowCommandsAnswerAfterTheMainThreadActsAppCommandsAtOnce) {
  Shell shell;
  shell.run([](Shell& s) {
    EXPECT_TRUE(s.invoke("plugin:app|version").at_once);
    // These replies depend on window state and must not exist when dispatch returns; they have to
    // be there once the loop has been drained.
    for (const char* command : {"plugin:window|hide", "plugin:window|title", "plugin:window|get_all_windows",
                                "plugin:webview|webview_size", "plugin:webview|get_all_webviews"}) {
      auto out = s.invoke(command);
      EXPECT_FALSE(out.at_once) << command;
      EXPECT_TRUE(out.reply) << command;
    }
    // A label that names no window is found out on the main thread too.
    EXPECT_FALSE(s.invoke("plugin:window|show", R"({"label":"x"})").at_once);
  });
}

TEST(CommandFamilies, ShowHideFocusAndUnminimizeActOnTheWindow) {
  Shell shell;
  shell.run([](Shell& s) {
    auto& w = s.main();
    // Hiding also takes the focus away, and showing gives it back without a separate set_focus.
    EXPECT_EQ(s.text("plugin:window|hide"), "null");
    EXPECT_FALSE(w.is_visible());
    EXPECT_FALSE(w.is_focused());
    EXPECT_EQ(s.text("plugin:window|show", R"({"label":""})"), "null");
    EXPECT_TRUE(w.is_visible());
    EXPECT_TRUE(w.is_focused());

    // Minimized: focus does nothing until the window is restored.
    w.minimize();
    // The command answers null, the same as on success, even though the window stays minimized and
    // unfocused. The reply alone does not tell the page whether focus moved.
    EXPECT_EQ(s.text("plugin:window|set_focus"), "null");
    EXPECT_TRUE(w.is_minimized());
    EXPECT_FALSE(w.is_focused());
    EXPECT_EQ(s.text("plugin:window|is_minimized"), "true");
    EXPECT_EQ(s.text("plugin:window|unminimize"), "null");
    EXPECT_EQ(s.text("plugin:window|set_focus"), "null");
    EXPECT_FALSE(w.is_minimized());
    EXPECT_TRUE(w.is_focused());
    // Unminimize on a window that is not minimized changes nothing.
    EXPECT_EQ(s.text("plugin:window|unminimize"), "null");
    EXPECT_TRUE(w.is_focused());
  });
}

TEST(CommandFamilies, ToggleMaximizeFollowsResizableMaximizedAndMaximizable) {
  struct Case {
    bool resizable, maximizable, maximized;
    bool after;
    const char* op;  // what the window was asked to do, or null
  };
  // Maximizing needs both resizable and maximizable, while restoring needs only resizable. So the
  // row {true, false, true} still unmaximizes, but {false, true, true} leaves the window
  // maximized.
  const Case cases[] = {
      {true, true, false, true, "maximize main"},    {true, true, true, false, "unmaximize main"},
      {true, false, true, false, "unmaximize main"}, {true, false, false, false, nullptr},
      {false, true, false, false, nullptr},          {false, true, true, true, nullptr},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh application, so neither window flags nor log entries carry over.
    Shell shell;
    shell.run([&](Shell& s) {
      auto& w = s.main();
      w.set_resizable(c.resizable);
      w.set_maximizable(c.maximizable);
      // Done before the log position is taken, so this preparatory maximize is not mistaken for
      // something the command did.
      if (c.maximized) w.maximize();
      const std::size_t before = s.backend.log.size();
      EXPECT_EQ(s.text("plugin:window|internal_toggle_maximize"), "null");
      EXPECT_EQ(w.is_maximized(), c.after);
      std::vector<std::string> ops(s.backend.log.begin() + static_cast<std::ptrdiff_t>(before), s.backend.log.end());
      // `unmaximize` contains `maximize` too, so both operations survive the filter and unrelated
      // log entries are dropped.
      std::erase_if(ops, [](const std::string& op) { return !op.contains("maximize"); });
      // Comparing the whole list also catches a redundant request, such as maximizing twice, that
      // the final window state would hide.
      EXPECT_EQ(ops, c.op ? std::vector<std::string>{c.op} : std::vector<std::string>{})
          << c.resizable << c.maximizable << c.maximized;
    });
  }
}

TEST(CommandFamilies, TwoMonitorsAreListedFoundByPointAndFollowedByTheWindow) {
  Shell shell;
  // Set before the run so that the monitors are in place at start-up. The second one has no name,
  // which must appear as null in the reply, and neither is marked primary.
  shell.backend.monitor_list = {
      Monitor{"left", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1050}}, 1.0, false},
      Monitor{std::nullopt, {{1920, 0}, {1280, 1024}}, {{1920, 0}, {1280, 1024}}, 1.0, false},
  };
  shell.run([](Shell& s) {
    const std::string left =
        R"({"name":"left","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
        R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1050}},"scaleFactor":1.0})";
    const std::string right =
        R"({"name":null,"size":{"width":1280,"height":1024},"position":{"x":1920,"y":0},)"
        R"("workArea":{"position":{"x":1920,"y":0},"size":{"width":1280,"height":1024}},"scaleFactor":1.0})";
    EXPECT_EQ(s.text("plugin:window|available_monitors"), "[" + left + "," + right + "]");
    // None is marked primary: the first one.
    EXPECT_EQ(s.text("plugin:window|primary_monitor"), left);
    EXPECT_EQ(s.text("plugin:window|monitor_from_point", R"({"x":100,"y":100})"), left);
    EXPECT_EQ(s.text("plugin:window|monitor_from_point", R"({"x":3000.5,"y":1000})"), right);
    // The point is level with the lower part of the left display, but the right one is only 1024
    // high, so nothing lies under it.
    EXPECT_EQ(s.text("plugin:window|monitor_from_point", R"({"x":3000,"y":1030})"), "null");
    EXPECT_EQ(s.text("plugin:window|monitor_from_point", R"({"x":-1,"y":0})"), "null");

    s.main().move_to({100, 100});
    EXPECT_EQ(s.text("plugin:window|current_monitor"), left);
    // The window is 1280 wide, so at x 1900 only 20 columns remain on the left display and 1260
    // fall on the right one.
    s.main().move_to({1900, 100});
    EXPECT_EQ(s.text("plugin:window|current_monitor"), right);
    // The two displays end at x 3200, so the window overlaps neither and there is no fallback to
    // the primary.
    s.main().move_to({5000, 100});
    EXPECT_EQ(s.text("plugin:window|current_monitor"), "null");

    // The backend's list is changed while the application runs, and the next query must show it:
    // monitors are read afresh for each command.
    s.backend.monitor_list[1].primary = true;
    EXPECT_EQ(s.text("plugin:window|primary_monitor"), right);
    s.backend.monitor_list.clear();
    EXPECT_EQ(s.text("plugin:window|primary_monitor"), "null");
    EXPECT_EQ(s.text("plugin:window|available_monitors"), "[]");
  });
}

TEST(CommandFamilies, ALabelTargetsAnotherWindowAndItsWebView) {
  Shell shell;
  shell.run([](Shell& s) {
    // Only label and title are set, so the 800 by 600 web view expected at the end comes from the
    // defaults.
    app::WindowRecord record;
    record.label = "other";
    record.title = "Other";
    ASSERT_TRUE(s.app->create_window(record));
    auto all = json::parse(s.text("plugin:window|get_all_windows"));
    // Sorted first so that the test does not depend on the order in which windows are listed.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, json({"main", "other"}));
    EXPECT_EQ(s.text("plugin:window|title", R"({"label":"other"})"), R"("Other")");
    // The call still comes from the web view of `main`; the label alone redirects it. That is why
    // `main` must stay visible afterwards.
    EXPECT_EQ(s.text("plugin:window|hide", R"({"label":"other"})"), "null");
    EXPECT_FALSE(s.backend.window("other")->is_visible());
    EXPECT_TRUE(s.main().is_visible());
    EXPECT_EQ(json::parse(s.text("plugin:webview|get_all_webviews")).size(), 2u);
    EXPECT_EQ(s.text("plugin:webview|webview_size", R"({"label":"other"})"), R"({"width":800,"height":600})");
  });
}

}  // namespace
}  // namespace quorva::bridge
