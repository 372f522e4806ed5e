// A test-only program that runs the real shell, as the product does, with a
// start address and an Asset Table given on its command line, and lets a test
// drive it and watch it.
//
//   quorva_test_shell --start-url URL [--assets-dir DIR] [--version TEXT] [--mock-capture 1] [-- ARGUMENT...]
//
// What follows "--" is the program's own command line (join links).
// --mock-capture 1 gives the web view a fake camera and microphone.
//
// Standard output, one line each (flushed):
//   event <Kind> [details]   a window event of the window "main"
//   page <text>              a string the page posted to the "test" message handler
//   state <json>             the answer to "state"
//   notifications <json>     the answer to "notifications": {pending, ours}
//   ok                       a command was carried out
//   reply <json>             the answer to "invoke": {"ok": value} or {"error": text}
// Standard input, one command a line:
//   summon | summon-thread | state | minimize | hide | show | close | eval <script> | notifications | exit <status>
//   (close asks every shown window to close, as its title bar's close button does)
//   open <label> <path>                   opens another window whose web view loads <path>
//                                         from the Asset Table
//   invoke <label> <command> <json>       calls a Command as the web view <label> would,
//                                         straight to its family (the access gate grants
//                                         nothing to web views other than "main")
//   about                    answers "about <json>": the open About dialogs' name, version and logo
//   demo-menubar             shows the demo menu as the main window's menu bar
//   menubar                  answers "menubar <json>": the menu bar's items (label, enabled, checked, submenu labels)
//   demo-tray | demo-change  a second tray whose menu has every kind of item, and changes to it;
//                            its host events come out as "tray-event <Kind> <x> <y>"
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/main_window.hpp"
#include "bridge/acl/command_name.hpp"
#include "bridge/bridge.hpp"
#include "notifications/service.hpp"
#include "platform/engine.hpp"
#include "src/startup.hpp"
#include "tests/integration/support/harness_io.hpp"

namespace {

using quorva::testing::load_assets;
using quorva::testing::say;

using quorva::platform::WindowEventKind;

const std::map<WindowEventKind, const char*> kEventNames = {
    {WindowEventKind::CloseRequested, "CloseRequested"},
    {WindowEventKind::Destroyed, "Destroyed"},
    {WindowEventKind::Resized, "Resized"},
    {WindowEventKind::Moved, "Moved"},
    {WindowEventKind::Focused, "Focused"},
    {WindowEventKind::Blurred, "Blurred"},
    {WindowEventKind::ScaleFactorChanged, "ScaleFactorChanged"},
    {WindowEventKind::ThemeChanged, "ThemeChanged"},
    {WindowEventKind::DragEnter, "DragEnter"},
    {WindowEventKind::DragOver, "DragOver"},
    {WindowEventKind::DragDrop, "DragDrop"},
    {WindowEventKind::DragLeave, "DragLeave"},
    {WindowEventKind::PageLoadStarted, "PageLoadStarted"},
    {WindowEventKind::PageCommitted, "PageCommitted"},
    {WindowEventKind::PageLoadFinished, "PageLoadFinished"},
    {WindowEventKind::PageLoadFailed, "PageLoadFailed"},
    {WindowEventKind::WebProcessTerminated, "WebProcessTerminated"},
};



nlohmann::json state_of(quorva::app::App& app) {
  auto* w = app.window("main");
  if (!w) return {{"exists", false}};
  auto size = w->inner_size();
  return {{"exists", true},        {"visible", w->is_visible()}, {"minimized", w->is_minimized()},
          {"focused", w->is_focused()}, {"title", w->title()},   {"width", size.width},
          {"height", size.height}, {"url", w->url()}, {"fullscreen", w->is_fullscreen()},
          {"maximized", w->is_maximized()}};
}

using quorva::platform::MenuItem;
MenuItem::Ptr demo_menu;

// A menu with every kind of item, shared by the demo tray and the demo menu bar.
void make_demo_menu() {
  using namespace quorva::platform;
  demo_menu = MenuItem::menu("demo-menu");
  demo_menu->append(MenuItem::check("c1", "&Check", false, MenuAccelerator{kHotKeyControl, "KeyK"}));
  demo_menu->append(MenuItem::separator("s1"));
  demo_menu->append(MenuItem::submenu("sub", "Sub", {MenuItem::plain("p1", "Plain")}));
  demo_menu->append(MenuItem::icon("i1", "Icon", Image{2, 2, std::vector<std::uint8_t>(16, 200)}));
}

// The items of the menu bar as the engine draws it, as the user would see them.
nlohmann::json menu_items_json(const std::vector<quorva::platform::DrawnMenuItem>& drawn) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& d : drawn) {
    nlohmann::json item = {{"separator", d.separator}, {"enabled", d.enabled}, {"label", d.label}};
    if (d.checked) item["checked"] = *d.checked;
    if (d.items) item["items"] = menu_items_json(*d.items);
    items.push_back(item);
  }
  return items;
}

void make_demo_tray(quorva::app::App& app) {
  using namespace quorva::platform;
  if (!demo_menu) make_demo_menu();
  TraySpec tray_spec;
  tray_spec.id = "demo";
  tray_spec.title = "Demo title";
  tray_spec.tooltip = "Demo";
  tray_spec.menu = demo_menu;
  tray_spec.menu_on_left_click = false;
  tray_spec.icons = {Image{1, 1, {1, 2, 3, 4}}};
  tray_spec.on_event = [](const TrayEvent& e) {
    static const char* kKinds[] = {"Activate", "SecondaryActivate", "ContextMenu"};
    say(std::string("tray-event ") + kKinds[static_cast<int>(e.kind)] + " " + std::to_string(e.position.x) + " " +
        std::to_string(e.position.y));
  };
  auto tray = app.backend().create_tray(std::move(tray_spec));
  if (tray) app.add_tray(std::move(*tray));
  else say("error " + tray.error().message);
}

// "<label> <command> <json>": the reply goes out as "reply <json>" whenever it comes.
void invoke_as(quorva::app::App& app, const std::string& arg) {
  auto first = arg.find(' ');
  auto second = arg.find(' ', first + 1);
  quorva::bridge::protocol::Invocation invocation;
  invocation.webview_label = arg.substr(0, first);
  invocation.command = arg.substr(first + 1, second - first - 1);
  invocation.body = nlohmann::json::parse(arg.substr(second + 1));
  invocation.page_address = *quorva::platform::parse_url("quorva://localhost/");
  auto name = quorva::bridge::acl::parse_command_name(invocation.command);
  std::string family(name.family), operation(name.operation);
  auto* bridge = quorva::bridge::find_bridge(app);
  quorva::bridge::protocol::Responder responder([](quorva::bridge::protocol::Reply reply) {
    const auto& text = std::get<quorva::bridge::protocol::JsonText>(reply.body).text;
    say(std::string("reply {\"") + (reply.is_error() ? "error" : "ok") + "\":" + text + "}");
  });
  quorva::bridge::commands::Call call(app, std::move(invocation), operation, {}, std::move(responder),
                                      bridge->channels());
  bridge->families().dispatch(family, call, app.backend().tasks());
}

void handle(quorva::app::App& app, const std::string& line) {
  auto space = line.find(' ');
  std::string command = line.substr(0, space);
  std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
  auto with_main = [&](auto op) { app.with_window("main", op); };
  if (command == "summon") {
    quorva::app::summon(app);
  } else if (command == "summon-thread") {
    std::thread([&app] { quorva::app::summon(app); }).join();
    // The three requests are queued; answer after them.
    app.loop().post([] { say("ok"); });
    return;
  } else if (command == "state") {
    say("state " + state_of(app).dump());
    return;
  } else if (command == "minimize") {
    with_main([](quorva::platform::Window& w) { w.minimize(); });
  } else if (command == "hide") {
    with_main([](quorva::platform::Window& w) { w.hide(); });
  } else if (command == "show") {
    with_main([](quorva::platform::Window& w) { w.show(); });
  } else if (command == "close") {
    app.backend().probe().close_shown_windows();
  } else if (command == "eval") {
    with_main([arg](quorva::platform::Window& w) { w.evaluate_script(arg); });
  } else if (command == "open") {
    quorva::app::WindowRecord record;
    record.label = arg.substr(0, arg.find(' '));
    record.title = record.label;
    record.url = quorva::app::WindowUrl{arg.substr(arg.find(' ') + 1)};
    if (auto made = app.create_window(record); !made) {
      say("error " + made.error().message);
      return;
    }
  } else if (command == "invoke") {
    invoke_as(app, arg);
  } else if (command == "notifications") {
    // The notification service's own state: deliveries still waiting, and the
    // server ids of our notifications still shown.
    auto* service = app.service<quorva::notifications::NotificationService>();
    if (!service || !service->delivery()) {
      say("notifications null");
      return;
    }
    nlohmann::json ours = nlohmann::json::array();
    for (auto id : service->delivery()->ours()) ours.push_back(id);
    say("notifications " + nlohmann::json{{"pending", service->delivery()->pending().size()}, {"ours", ours}}.dump());
    return;
  } else if (command == "about") {
    nlohmann::json dialogs = nlohmann::json::array();
    for (const auto& d : app.backend().probe().about_dialogs())
      dialogs.push_back({{"name", d.name},         {"version", d.version}, {"logo", d.logo},
                         {"license", d.license},   {"authors", d.authors}, {"title", d.title}});
    say("about " + dialogs.dump());
    return;
  } else if (command == "demo-tray") {
    make_demo_tray(app);
  } else if (command == "demo-menubar") {
    if (!demo_menu) make_demo_menu();
    with_main([](quorva::platform::Window& w) { w.set_menu_bar(demo_menu); });
  } else if (command == "menubar") {
    say("menubar " + menu_items_json(app.backend().probe().drawn_menu_bar()).dump());
    return;
  } else if (command == "demo-change") {
    if (demo_menu) {
      auto& items = demo_menu->children();
      items[0]->set_text("Changed");
      items[0]->set_enabled(false);
      items[2]->append(MenuItem::plain("p2", "Plain 2"));
      demo_menu->remove_at(1);  // the separator
    }
  } else if (command == "exit") {
    app.exit(arg.empty() ? 0 : std::stoi(arg));
  } else {
    say("error unknown command " + command);
    return;
  }
  say("ok");
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; i += 2) {
    if (std::string(argv[i]) == "--") {
      arguments.assign(argv + i + 1, argv + argc);
      break;
    }
    if (i + 1 < argc) args[argv[i]] = argv[i + 1];
  }
  static std::string start_url = args.count("--start-url") ? args["--start-url"] : "index.html";
  static std::string version = args.count("--version") ? args["--version"] : "1.0.0";

  auto backend_owner = quorva::platform::make_backend();
  auto& backend = *backend_owner;
  quorva::StartupInputs inputs;
  inputs.config.start_url = start_url;
  inputs.config.version = version;
  inputs.arguments = std::move(arguments);
  if (args.count("--assets-dir")) inputs.config.assets = load_assets(args["--assets-dir"]);
  inputs.hooks.on_app = [&backend, &args](quorva::app::App& app) {
    app.add_window_event_handler([](quorva::app::App&, quorva::platform::Window&, quorva::platform::WindowEvent& e) {
      std::string line = std::string("event ") + kEventNames.at(e.kind);
      if (e.kind == WindowEventKind::Resized) line += " " + std::to_string(e.size.width) + "x" + std::to_string(e.size.height);
      if (e.kind == WindowEventKind::PageLoadFinished || e.kind == WindowEventKind::PageLoadFailed) line += " " + e.url;
      say(line);
    });
    app.add_webview_hook([mock_capture = args.count("--mock-capture") > 0](quorva::app::App&,
                                                                         quorva::platform::WindowSpec& window_spec) {
      window_spec.mock_capture_devices = mock_capture;
      window_spec.message_handlers.emplace_back(
          "test", [](const std::string&, const std::string& body, const std::string&) -> quorva::platform::MessageAnswer {
            say("page " + body);
            return std::nullopt;
          });
    });
    // Commands arrive on a reader thread and run on the main thread, in order.
    // It reads the descriptor, not the C library's stream: the C library's
    // exit (glibc 2.41) locks every stream to flush it, and would wait forever
    // for a thread blocked reading one.
    std::thread([&app, &backend] {
      std::string pending;
      char chunk[4096];
      for (;;) {
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
          backend.loop().post([&app, line = pending.substr(0, nl)] { handle(app, line); });
      }
      backend.loop().post([&app] { app.exit(0); });
    }).detach();
  };
  return quorva::start(backend, std::move(inputs));
}
