#pragma once
// Start-up: assembles the application in its fixed order, builds the Built-in
// Configuration on the configuration worker and runs the event loop.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "platform/backend.hpp"
#include "platform/thread.hpp"

namespace quorva {

inline constexpr std::size_t kConfigWorkerStackBytes = 8u * 1024u * 1024u;
inline constexpr std::string_view kConfigWorkerName = "quorva-genctx";

// Points where tests step into start-up. The program itself uses the defaults.
struct StartupHooks {
  // Starts the configuration worker (default: platform::spawn_named_thread).
  std::function<Result<std::unique_ptr<platform::NamedThread>>(const std::string&, std::size_t,
                                                               std::function<void()>)>
      spawn_thread;
  // Runs on the configuration worker before the build; may throw to end it abnormally.
  std::function<void()> in_config_worker;
  // Sees the application right after it is created (tests add handlers here).
  std::function<void(app::App&)> on_app;
  // Hears each start-up step as it happens.
  std::function<void(std::string_view)> trace;
  // Which calls take the bridge's scheme, in place of the engine's choice (the
  // bridge's benchmark compares the transports).
  std::optional<platform::SchemeCalls> scheme_calls;
};

struct StartupInputs {
  app::ConfigInputs config;
  // The program's arguments, after its name: join links to open.
  std::vector<std::string> arguments;
  StartupHooks hooks;
  app::Diagnostics diagnostics;  // default: one line on standard error
};

// The inputs this program was built with (the start address and Asset Table).
StartupInputs built_in_inputs();

// Runs the shell; returns the process's exit status (0 orderly, 101 fatal).
int start(platform::Backend& backend, StartupInputs inputs);

}  // namespace quorva
