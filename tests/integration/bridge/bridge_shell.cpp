// The real shell, started as the product starts it, with a start address and
// an Asset Table from the command line, plus what the bridge's tests and
// benchmark need to drive it:
//
//   quorva_bridge_shell --start-url URL [--assets-dir DIR] [--mock-capture 1]
//                       [--scheme-transport all|bytes|none]
//
// --mock-capture 1 gives the web view a fake camera and microphone.
// --scheme-transport picks which calls take the ipc scheme, in place of the
// engine's choice: every call, those that carry bytes, or none.
//
// Standard output, one line each (flushed):
//   page <text>        a string the page posted to the test-only handler "test"
//   event <Kind>       a window event of the window "main" (Focused, Resized, and
//                      PageLoadFinished followed by the address)
//   queued <id>        the data id of the first message that "queue" parked
//   queue-size <n>     the answer to "queue-size": messages in the Channel Data Queue
//   ok                 a command was carried out
// Standard input, one command a line:
//   eval <script>                              evaluates a script in the page
//   channel <callback> (json|bytes) <size>...  opens a Channel to the page callback for
//                                              the document shown now, sends one message
//                                              of each size, lets it go
//   queue <count> (json|object|bytes) <size>   parks messages in the Channel Data Queue
//   queue-size                                 how many messages wait in that queue
//   theme (dark|light)                         changes the desktop's dark-style preference,
//                                              as a desktop settings change would
//   drag-source <path>                         opens a small window at the screen's top
//                                              left from which <path> (the rest of the
//                                              line) can be dragged
//   navigate <url>                             loads <url> in the window "main", as the shell does
//   listeners <event>                          answers "listeners <n>": the listeners of <event>
//                                              registered for the web view "main"
//   summon | hide | exit <status>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>


#include "app/main_window.hpp"
#include "bridge/bridge.hpp"
#include "bridge/protocol/channel.hpp"
#include "bridge/scripts/page_scripts.hpp"
#include "platform/engine.hpp"
#include "src/startup.hpp"
#include "tests/integration/support/harness_io.hpp"

namespace {

using quorva::testing::load_assets;
using quorva::testing::say;

using quorva::platform::WindowEventKind;



// A message of exactly `size` bytes: a JSON string text, a JSON object text
// {"s":"…"} ("object"), or bytes counting up.
quorva::bridge::protocol::Payload make_message(const std::string& kind, std::size_t size, std::size_t seed) {
  if (kind == "bytes") {
    quorva::platform::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i + seed) & 0xFF);
    return bytes;
  }
  if (kind == "object")
    return quorva::bridge::protocol::JsonText{"{\"s\":\"" +
                                              std::string(size >= 8 ? size - 8 : 0, static_cast<char>('a' + seed % 26)) +
                                              "\"}"};
  std::string text(size >= 2 ? size - 2 : 0, static_cast<char>('a' + seed % 26));
  return quorva::bridge::protocol::JsonText{"\"" + text + "\""};
}

void handle(quorva::app::App& app, const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  auto* bridge = quorva::bridge::find_bridge(app);
  if (command == "eval") {
    std::string script = line.size() > 5 ? line.substr(5) : "";
    app.with_window("main", [script](quorva::platform::Window& w) { w.evaluate_script(script); });
  } else if (command == "channel" && bridge) {
    std::uint32_t callback = 0;
    in >> callback;
    quorva::bridge::protocol::Channel channel(callback, "main", bridge->document_channels("main"));
    std::string kind;
    std::size_t size = 0;
    for (std::size_t i = 0; in >> kind >> size; ++i) {
      // The text as written: the Channel checks it and sends it as it stands.
      auto message = make_message(kind, size, i);
      if (auto* text = std::get_if<quorva::bridge::protocol::JsonText>(&message))
        channel.send(std::move(*text));
      else
        channel.send(std::get<quorva::platform::Bytes>(message));
    }
  } else if (command == "queue" && bridge) {
    std::size_t count = 0, size = 0;
    std::string kind;
    in >> count >> kind >> size;
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t id = bridge->channels().queue->push(make_message(kind, size, i));
      if (i == 0) first = id;
    }
    say("queued " + std::to_string(first));
    return;
  } else if (command == "queue-size" && bridge) {
    say("queue-size " + std::to_string(bridge->channels().queue->size()));
    return;
  } else if (command == "theme") {
    std::string mode;
    in >> mode;
    app.backend().probe().set_dark_preference(mode == "dark");
  } else if (command == "drag-source") {
    std::string path = line.size() > 12 ? line.substr(12) : "";
    app.backend().probe().open_drag_source(path);
  } else if (command == "navigate") {
    std::string url;
    in >> url;
    app.with_window("main", [&](quorva::platform::Window& w) { w.load_url(url); });
  } else if (command == "listeners" && bridge) {
    std::string event;
    in >> event;
    say("listeners " + std::to_string(bridge->events().registry().ids("main", event).size()));
    return;
  } else if (command == "summon") {
    quorva::app::summon(app);
  } else if (command == "hide") {
    app.with_window("main", [](quorva::platform::Window& w) { w.hide(); });
  } else if (command == "exit") {
    std::string status;
    in >> status;
    app.exit(status.empty() ? 0 : std::stoi(status));
  } else {
    say("error unknown command " + command);
    return;
  }
  say("ok");
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  static std::string start_url = args.count("--start-url") ? args["--start-url"] : "index.html";

  auto backend_owner = quorva::platform::make_backend();
  auto& backend = *backend_owner;
  quorva::StartupInputs inputs;
  inputs.config.start_url = start_url;
  if (args.count("--assets-dir")) inputs.config.assets = load_assets(args["--assets-dir"]);
  const bool mock_capture = args.count("--mock-capture") > 0;
  if (args.count("--scheme-transport")) {
    auto mode = quorva::bridge::scripts::scheme_calls_named(args["--scheme-transport"]);
    if (!mode) {
      std::fputs("--scheme-transport takes all, bytes or none\n", stderr);
      return 2;
    }
    inputs.hooks.scheme_calls = *mode;
  }
  inputs.hooks.on_app = [&backend, mock_capture](quorva::app::App& app) {
    app.add_window_event_handler([](quorva::app::App&, quorva::platform::Window&, quorva::platform::WindowEvent& e) {
      if (e.kind == WindowEventKind::Focused) say("event Focused");
      if (e.kind == WindowEventKind::Resized) say("event Resized");
      if (e.kind == WindowEventKind::PageLoadFinished) say("event PageLoadFinished " + e.url);
    });
    app.add_webview_hook([mock_capture](quorva::app::App&, quorva::platform::WindowSpec& window_spec) {
      window_spec.mock_capture_devices = mock_capture;
      window_spec.message_handlers.emplace_back(
          "test", [](const std::string&, const std::string& body, const std::string&) -> quorva::platform::MessageAnswer {
            say("page " + body);
            return std::nullopt;
          });
    });
    std::thread([&app, &backend] {
      std::string line;
      while (std::getline(std::cin, line)) backend.loop().post([&app, line] { handle(app, line); });
      backend.loop().post([&app] { app.exit(0); });
    }).detach();
  };
  return quorva::start(backend, std::move(inputs));
}
