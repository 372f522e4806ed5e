// Start-up on the fake window shell: the order of its steps and every fatal path.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "app/app.hpp"
#include "platform/thread.hpp"
#include "src/startup.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva {
namespace {

// Runs start() from beginning to end and reads its traces. The trace hook writes each start-up
// step into the same log as the fake's own operations, so one list shows the order of both.
// start_shell() moves inputs away, so it is called once per test, and it returns the exit status
// with the diagnostic lines. Runs that succeed need while_running to quit the loop; fatal ones end
// with 101 and a single line, and the entries missing from the log show how far they got.
struct Outcome {
  // Stands until start() returns, and can be taken neither for success nor for the fatal status
  // 101.
  int status = -1;
  std::vector<std::string> diagnostics;
};

class Startup : public ::testing::Test {
 protected:
  Startup() {
    inputs.config.start_url = "https://app.quorva.test/";
    // The prefix keeps the steps apart from the fake's own entries, such as "init" or "run loop".
    inputs.hooks.trace = [this](std::string_view step) { fake.log.push_back("step: " + std::string(step)); };
    inputs.diagnostics = [this](const std::string& line) { result.diagnostics.push_back(line); };
  }
  Outcome& start_shell() {
    result.status = start(fake, std::move(inputs));
    return result;
  }
  // Used mostly for absence: a fatal path proves where it stopped by what was never logged.
  bool logged(const std::string& op) const {
    return std::find(fake.log.begin(), fake.log.end(), op) != fake.log.end();
  }

  fake::FakeBackend fake;
  StartupInputs inputs;
  Outcome result;
};

TEST_F(Startup, RunsItsStepsInOrderThenShowsTheMainWindow) {
  fake.while_running = [](fake::FakeBackend& f) { f.loop().quit(0); };
  auto& run = start_shell();
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.diagnostics.empty());
  // Only the beginning of the log is fixed here. The configuration worker is joined before "step:
  // run", which is why a bad configuration is reported before "init" is reached.
  const std::vector<std::string> expected = {
      "step: create application",
      "step: register service notification",
      "step: register service global-shortcut",
      "step: set setup step",
      "step: add window-event handler",
      "step: start configuration worker",
      "step: join configuration worker",
      "step: run",
      "init",
      "register_scheme quorva",
      "step: install default menu",
      "set_application_menu",
      "step: register command families",
  };
  // Guards the range below, which would run past the end of a shorter log.
  ASSERT_GE(fake.log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(fake.log.begin(), fake.log.begin() + expected.size()), expected);
  // Services are initialised before the loop; the window is created inside it, then the Setup Step.
  auto at = [&](const std::string& op) { return std::find(fake.log.begin(), fake.log.end(), op) - fake.log.begin(); };
  EXPECT_LT(at("step: register command families"), at("run loop"));
  EXPECT_LT(at("run loop"), at("create_window main"));
  EXPECT_LT(at("create_window main"), at("loop ended"));
  // Needed to close the chain: "loop ended" is present only if its position is below the size, and
  // the comparisons above then prove that the earlier entries are present too.
  EXPECT_LT(at("loop ended"), static_cast<std::ptrdiff_t>(fake.log.size()));

  auto* main = fake.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->window_spec().title, "QUORVA");
  EXPECT_EQ(main->window_spec().url, "https://app.quorva.test/");
  EXPECT_EQ(main->window_spec().width, 1280);
  EXPECT_EQ(main->window_spec().height, 800);
  EXPECT_EQ(main->window_spec().min_width, 900);
  EXPECT_EQ(main->window_spec().min_height, 600);
  // Neither a largest size nor a position is set.
  EXPECT_FALSE(main->window_spec().max_width);
  EXPECT_FALSE(main->window_spec().x);
  EXPECT_TRUE(main->is_visible());
  EXPECT_TRUE(main->is_focused());
}

TEST_F(Startup, NamesTheApplicationAndGivesWindowsTheIcon) {
  fake.while_running = [](fake::FakeBackend& f) { f.loop().quit(0); };
  start_shell();
  EXPECT_EQ(fake.identity.id, "ai.quorva.app");
  EXPECT_EQ(fake.identity.name, "QUORVA");
  const auto& icon = fake.window("main")->window_spec().icon;
  EXPECT_EQ(icon.width, 512);
  EXPECT_EQ(icon.height, 512);
  // Four bytes for each pixel, 1048576 in all.
  EXPECT_EQ(icon.rgba.size(), 512u * 512u * 4u);
  // The copies drawn at smaller sizes go with it, so the window needs no scaling.
  const auto& sizes = fake.window("main")->window_spec().icon_sizes;
  const auto drawn = app::default_window_icon().drawn;
  // Stops on a mismatch, since the loop indexes both lists together.
  ASSERT_EQ(sizes.size(), drawn.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(std::tie(sizes[i].width, sizes[i].height), std::tie(drawn[i].size, drawn[i].size));
    // Compares addresses and not pixels: the window refers to the drawn copies themselves, so
    // their memory has to outlive it.
    EXPECT_EQ(sizes[i].rgba.data(), drawn[i].rgba.data());
  }
}

TEST_F(Startup, ALaunchWhileAnotherInstanceRunsHandsOverAndEndsWithZero) {
  // Makes the fake answer as if another instance were already running. while_running stays unset
  // because no loop is reached.
  fake.instance_role = platform::InstanceRole::Secondary;
  auto& run = start_shell();
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.diagnostics.empty());
  // Nothing of its own: no menu, families, services, loop or window.
  EXPECT_FALSE(logged("step: install default menu"));
  EXPECT_FALSE(logged("run loop"));
  EXPECT_EQ(fake.window("main"), nullptr);
}

TEST_F(Startup, TheRunningInstanceSummonsWhenAnotherLaunchHandsOver) {
  fake.while_running = [](fake::FakeBackend& f) {
    auto* main = f.window("main");
    // Hidden and minimized first, so the checks below cannot pass on the state the window started
    // in.
    main->hide();
    main->minimize();
    ASSERT_TRUE(f.handover);
    f.activate();
    EXPECT_TRUE(main->is_visible());
    EXPECT_FALSE(main->is_minimized());
    EXPECT_TRUE(main->is_focused());
    f.loop().quit(0);
  };
  EXPECT_EQ(start_shell().status, 0);
}

TEST_F(Startup, BuildsTheConfigurationOnANamedWorkerWithAnEightMebibyteStack) {
  std::string name;
  std::size_t stack = 0;
  bool on_main = true;
  // Taken on the thread that calls start(), for the hook to compare with its own.
  auto main_thread = std::this_thread::get_id();
  // Runs on the worker and writes to locals of this test. They can be read after start_shell()
  // without a lock because start-up joins the worker before it goes on.
  inputs.hooks.in_config_worker = [&] {
    name = platform::current_thread_name();
    stack = platform::current_thread_stack_size();
    on_main = std::this_thread::get_id() == main_thread;
  };
  fake.while_running = [](fake::FakeBackend& f) { f.loop().quit(0); };
  start_shell();
  EXPECT_FALSE(on_main);
  EXPECT_EQ(name, "quorva-genctx");
  // 8388608 bytes, the same size that the message for a failed thread creation names.
  EXPECT_EQ(stack, 8u * 1024u * 1024u);
}

TEST_F(Startup, ExitStatusIsTheOneTheQuitRequestGave) {
  fake.while_running = [](fake::FakeBackend& f) { f.loop().quit(0); };
  EXPECT_EQ(start_shell().status, 0);
}

// Each fatal path: one line, status 101, and nothing of what should not have run.
TEST_F(Startup, WorkerThatCannotBeCreatedIsFatal) {
  // Takes the place of thread creation and fails without trying, so no real shortage is needed.
  // The error text is appended to the shell's own message.
  inputs.hooks.spawn_thread = [](const std::string&, std::size_t, std::function<void()>)
      -> Result<std::unique_ptr<platform::NamedThread>> { return fail("Resource temporarily unavailable"); };
  auto& run = start_shell();
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.diagnostics,
            std::vector<std::string>{"unable to create thread with 8MiB stack: Resource temporarily unavailable"});
  EXPECT_FALSE(logged("init"));
}

TEST_F(Startup, WorkerThatEndsAbnormallyIsFatalBeforeAnyWindow) {
  // The exception has to be caught on the worker and carried over to the starting thread; leaving
  // a thread function uncaught would end the whole process.
  inputs.hooks.in_config_worker = [] { throw std::runtime_error("out of memory"); };
  auto& run = start_shell();
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.diagnostics, std::vector<std::string>{"the generated context failed during creation: out of memory"});
  EXPECT_FALSE(logged("init"));
  EXPECT_EQ(fake.window("main"), nullptr);
}

// One configuration that has to be refused, with the full line expected for it. Each case breaks
// either the address or the version and keeps the other valid, so the message can have only one
// cause.
struct BadInput {
  std::string start_url;
  std::string version;
  std::string diagnostic;
};

// Lets GoogleTest name the failing input in its report instead of dumping its bytes.
void PrintTo(const BadInput& bad, std::ostream* out) { *out << bad.start_url << " " << bad.version; }

// Adds the parameter to the Startup fixture, whose constructor has already set a good address by
// the time the test body replaces it.
class StartupBadConfiguration : public Startup, public ::testing::WithParamInterface<BadInput> {};

TEST_P(StartupBadConfiguration, IsFatalBeforeAnyWindow) {
  inputs.config.start_url = GetParam().start_url;
  inputs.config.version = GetParam().version;
  auto& run = start_shell();
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.diagnostics, std::vector<std::string>{GetParam().diagnostic});
  EXPECT_FALSE(logged("init"));
}

// The cases are a space in the host, a port above the highest possible 65535, a version with two
// numbers where three are needed, and a version with a letter in front. The names case0 to case3
// come from the index because test names may not hold the punctuation of an address.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupBadConfiguration,
    ::testing::Values(
        BadInput{"https://exa mple.com/", "1.0.0",
                 "the generated context failed during creation: invalid url \"https://exa mple.com/\": invalid "
                 "character in URL"},
        BadInput{"https://app.quorva.test:99999/", "1.0.0",
                 "the generated context failed during creation: invalid url \"https://app.quorva.test:99999/\": "
                 "invalid port number"},
        BadInput{"https://app.quorva.test/", "1.0",
                 "the generated context failed during creation: invalid semantic version \"1.0\""},
        BadInput{"https://app.quorva.test/", "v1.0.0",
                 "the generated context failed during creation: invalid semantic version \"v1.0.0\""}),
    [](const ::testing::TestParamInfo<BadInput>& param) { return "case" + std::to_string(param.index); });

TEST_F(Startup, FailureBeforeTheLoopIsFatal) {
  // Makes the first operation after "step: run" fail, once the configuration has already been
  // accepted.
  fake.fail_init = "cannot open the display";
  auto& run = start_shell();
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.diagnostics, std::vector<std::string>{"error while running QUORVA: cannot open the display"});
  EXPECT_FALSE(logged("run loop"));
}

TEST_F(Startup, WindowThatCannotBeCreatedFailsTheSetupPhase) {
  // The window is created inside the loop, so this failure comes later than the others and has to
  // end a loop that is already running.
  fake.fail_create_window = "no window today";
  bool acted = false;
  // Does not call quit(): the failed setup has to end the loop by itself, before this is ever
  // reached.
  fake.while_running = [&](fake::FakeBackend&) { acted = true; };
  auto& run = start_shell();
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.diagnostics, std::vector<std::string>{"Failed to setup app: no window today"});
  EXPECT_FALSE(acted) << "the loop went on after the setup phase failed";
}

}  // namespace
}  // namespace quorva
