// Accelerator parsing and dispatch of one hot-key event through the Shortcut
// Registry. Target on the development machine: under 1 us for each.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shortcuts/accelerator.hpp"
#include "shortcuts/service.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::shortcuts {
namespace {

const std::vector<std::string> kAccelerators = {
    "Control+Shift+R",  "CommandOrControl+Shift+K", "F13", "  Alt + Super + MediaTrackPrevious  ",
    "Ctrl+NumpadEnter", "Shift+K+Alt" /* invalid format */,
};

void BM_ParseAccelerator(benchmark::State& state) {
  const std::string& text = kAccelerators[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(text);
  for (auto _ : state) {
    auto parsed = parse_accelerator(text);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseAccelerator)->DenseRange(0, static_cast<int>(kAccelerators.size()) - 1);

// A running service with `count` page shortcuts sharing one handler, plus the
// Summon Shortcut; the benchmark fires press/release of one of them as the OS would.
void BM_DispatchHotKey(benchmark::State& state) {
  fake::FakeBackend backend;
  app::App app(backend, [](const std::string&) {});
  std::uint64_t summons = 0, messages = 0;
  auto owned = std::make_unique<ShortcutService>([&](app::App&, const KeyCombination&, const ShortcutEvent& e) {
    if (e.state == ShortcutState::Pressed) ++summons;
  });
  auto* service = owned.get();
  app.register_service(std::move(owned));
  if (!service->init(app)) {
    state.SkipWithError("init failed");
    return;
  }
  (void)service->register_shortcut(KeyCombination::make(kControl | kShift, KeyCode::KeyR));
  auto handler = std::make_shared<const ShortcutHandler>(
      [&](app::App&, const KeyCombination&, const ShortcutEvent&) { ++messages; });
  std::vector<KeyCombination> page;
  for (int i = 0; i < state.range(0); ++i)
    page.push_back(KeyCombination::make(kAlt | kShift, static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + i)));
  (void)service->register_shortcuts(page, handler);

  const auto fired = hot_key_for(page.back());
  bool pressed = true;
  for (auto _ : state) {
    backend.hotkeys->fire(fired, pressed ? platform::HotKeyState::Pressed : platform::HotKeyState::Released);
    pressed = !pressed;
  }
  benchmark::DoNotOptimize(summons);
  benchmark::DoNotOptimize(messages);
  state.counters["handler_calls"] = static_cast<double>(messages);
}
BENCHMARK(BM_DispatchHotKey)->Arg(1)->Arg(8)->Arg(26);

// The registry part alone: dispatch by Key Combination Id.
void BM_DispatchId(benchmark::State& state) {
  fake::FakeBackend backend;
  app::App app(backend, [](const std::string&) {});
  auto owned = std::make_unique<ShortcutService>([](app::App&, const KeyCombination&, const ShortcutEvent&) {});
  auto* service = owned.get();
  app.register_service(std::move(owned));
  (void)service->init(app);
  auto summon = KeyCombination::make(kControl | kShift, KeyCode::KeyR);
  (void)service->register_shortcut(summon);
  for (auto _ : state) service->dispatch(summon.id, ShortcutState::Pressed);
}
BENCHMARK(BM_DispatchId);

}  // namespace
}  // namespace quorva::shortcuts
