// The web view's answers to its page's requests in the real shell and real
// WebKit, under the headless desktop. Each shell runs with its home, XDG and
// working folders in a fresh temporary folder, so nothing reaches the real
// user's folders and the test can see everything the shell writes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/page_reports.hpp"
#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Ten seconds of a 440 Hz tone, 8 kHz mono 16-bit PCM.
void write_tone(const fs::path& path) {
  constexpr std::uint32_t kRate = 8000, kFrames = kRate * 10;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + kFrames * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(kFrames * 2);
  for (std::uint32_t i = 0; i < kFrames; ++i)
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / kRate))));
}

// Top-level windows of `pid` that are on screen.
int visible_windows(int pid) {
  std::istringstream ids(run("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  int count = 0;
  for (std::string id; ids >> id;)
    if (run("xprop -id " + id + " WM_STATE 2>/dev/null").find("WM_STATE(WM_STATE)") != std::string::npos) ++count;
  return count;
}

// Every regular file below `dir`, relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) found.push_back(fs::relative(it->path(), dir).string());
  return found;
}

class WebViewPolicies : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/quorva-policies.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    for (const char* dir : {"home", "data", "cache", "config/glib-2.0/settings", "downloads", "work", "pages"})
      fs::create_directories(root_ / dir);
    fs::copy_file(source_path("tests/pages/webview/index.html"), root_ / "pages/index.html");
    write_tone(root_ / "pages/tone.wav");
    std::ofstream(root_ / "pages/data.bin", std::ios::binary) << std::string(4096, '\x7f');
    for (const char* file : {"a.txt", "b.txt", "c.txt"}) std::ofstream(root_ / "work" / file) << file;
    // Where downloads would go.
    std::ofstream(root_ / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (root_ / "downloads").string() << "\"\n";
    // The file dialog opens in the working folder.
    std::ofstream(root_ / "config/glib-2.0/settings/keyfile") << "[org/gtk/settings/file-chooser]\n"
                                                                 "startup-mode='cwd'\n";
  }

  void TearDown() override {
    stop_shell();
    server_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The shell on the test page of local origin.
  void start_local() {
    start_shell({"--start-url", "index.html", "--assets-dir", (root_ / "pages").string()});
  }

  // Serves the test pages on a free loopback port; the page's address on `host`.
  std::string serve(const std::string& host = "127.0.0.1") {
    if (!server_) {
      server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
          "/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
          (root_ / "pages").string(), "0"});
      auto serving = server_->wait_for("Serving HTTP on", 10s);
      EXPECT_TRUE(serving) << "the http server did not start";
      std::smatch m;
      if (serving && std::regex_search(*serving, m, std::regex("port ([0-9]+)"))) port_ = m[1].str();
    }
    return "http://" + host + ":" + port_ + "/index.html";
  }

  // The shell whose start address is the served page (of the start address's origin).
  void start_remote() { start_shell({"--start-url", serve()}); }

  void start_shell(std::vector<std::string> args) {
    last_args_ = args;
    const fs::path r = root_;
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "-C",
                                     (r / "work").string(),
                                     "HOME=" + (r / "home").string(),
                                     "XDG_DATA_HOME=" + (r / "data").string(),
                                     "XDG_CACHE_HOME=" + (r / "cache").string(),
                                     "XDG_CONFIG_HOME=" + (r / "config").string(),
                                     "GSETTINGS_BACKEND=keyfile",
                                     build_path("tests/integration/quorva_test_shell"),
                                     "--mock-capture",
                                     "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    shell_ = std::make_unique<ChildProcess>(argv);
    reports_.clear();
    loaded_ = report("loaded", 30s);
    ASSERT_TRUE(loaded_) << "the page did not load; stderr: " << shell_->stderr_text();
    auto id = find_window(shell_->pid(), "QUORVA");
    ASSERT_TRUE(id);
    window_ = *id;
  }

  void stop_shell() {
    if (!shell_) return;
    shell_->send("exit 0");
    EXPECT_EQ(shell_->wait_exit(10s), 0);
    shell_.reset();
  }

  void eval(const std::string& script) { ASSERT_TRUE(shell_->ask("eval " + script, "ok")); }

  // The next report of the page with this tag (reports with other tags are kept).
  std::optional<json> report(const std::string& tag, std::chrono::milliseconds timeout = 15s) {
    return reports_.next(*shell_, tag, timeout);
  }

  // Runs a policyTest function in the page and returns its report.
  json ask_page(const std::string& call, const std::string& tag) {
    eval("policyTest." + call);
    auto r = report(tag);
    EXPECT_TRUE(r) << "no report for " << call;
    return r.value_or(json{{"tag", tag}, {"missing", true}});
  }

  // The shell's web content process.
  std::optional<int> web_process() {
    return web_content_process(shell_->pid());
  }

  int count_lines(const std::string& prefix) {
    return static_cast<int>(std::count_if(shell_->lines().begin(), shell_->lines().end(),
                                          [&](const std::string& l) { return l.starts_with(prefix); }));
  }

  fs::path root_;
  std::unique_ptr<ChildProcess> shell_;
  std::unique_ptr<ChildProcess> server_;
  std::string port_;
  std::vector<std::string> last_args_;
  PageReports reports_;
  std::optional<json> loaded_;
  std::string window_;
};

const json kLiveTracks = {"audio live", "video live"};

TEST_F(WebViewPolicies, CameraAndMicrophoneWithoutAPromptOnALocalPage) {
  start_local();
  auto capture = ask_page("capture()", "capture");
  EXPECT_EQ(capture["tracks"], kLiveTracks) << capture;
  EXPECT_EQ(visible_windows(shell_->pid()), 1) << "something besides the Main Window is on screen";
}

TEST_F(WebViewPolicies, CameraAndMicrophoneForTheStartOriginOnlyNotAfterNavigatingElsewhere) {
  start_remote();
  ASSERT_EQ((*loaded_)["origin"], "http://127.0.0.1:" + port_);
  auto granted = ask_page("capture()", "capture");
  EXPECT_EQ(granted["tracks"], kLiveTracks) << granted;

  // The same pages on another origin (localhost is another host, and a secure context too).
  eval("location.href = '" + serve("localhost") + "'");
  auto elsewhere = report("loaded", 20s);
  ASSERT_TRUE(elsewhere);
  ASSERT_EQ((*elsewhere)["origin"], "http://localhost:" + port_);
  auto denied = ask_page("capture()", "capture");
  EXPECT_EQ(denied["error"], "NotAllowedError") << denied;
}

// Calls and screen sharing need WebRTC in the engine. Debian 12's WebKitGTK is
// built without it; there the call tests are skipped, saying why.
bool skip_without_webrtc(const json& rtc) {
  const char* engine = std::getenv("QUORVA_ENGINE");
  return rtc["peerConnection"] == "undefined" && engine && std::string(engine) == "webkitgtk";
}
constexpr const char* kNoWebRtc =
    "this WebKitGTK is built without WebRTC (RTCPeerConnection is undefined): calls cannot start on this engine";

void expect_loopback_call(const json& call) {
  EXPECT_FALSE(call.contains("error")) << call;
  EXPECT_EQ(call["message"], "hello over the call") << call;
  EXPECT_EQ(call["connection"], "connected") << call;
  EXPECT_GT(call["audioBytes"].get<double>(), 0) << call;
  EXPECT_GT(call["videoBytes"].get<double>(), 0) << call;
  EXPECT_GT(call["framesDecoded"].get<double>(), 0) << call;
  // Made without a click, the call's AudioContext runs.
  EXPECT_EQ(call["audioContext"], "running") << call;
}

TEST_F(WebViewPolicies, ALoopbackCallFromALocalPageAndFromTheStartOrigin) {
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local page" : "start origin");
    if (local) start_local();
    else start_remote();
    if (skip_without_webrtc(ask_page("rtc()", "rtc"))) GTEST_SKIP() << kNoWebRtc;
    eval("policyTest.call()");
    auto call = report("call", 30s);
    ASSERT_TRUE(call) << "the call did not end; stderr: " << shell_->stderr_text();
    expect_loopback_call(*call);
    stop_shell();
  }
}

TEST_F(WebViewPolicies, ScreenSharingForLocalPagesAndTheStartOriginOnly) {
  start_local();
  if (skip_without_webrtc(ask_page("rtc()", "rtc"))) GTEST_SKIP() << kNoWebRtc;
  auto local = ask_page("share()", "share");
  EXPECT_EQ(local["kind"], "video") << local;
  EXPECT_EQ(local["state"], "live") << local;
  EXPECT_GT(local["width"].get<int>(), 0) << local;
  stop_shell();

  start_remote();
  auto granted = ask_page("share()", "share");
  EXPECT_EQ(granted["state"], "live") << granted;
  // Another origin is refused, as for the camera.
  eval("location.href = '" + serve("localhost") + "'");
  auto elsewhere = report("loaded", 20s);
  ASSERT_TRUE(elsewhere);
  ASSERT_EQ((*elsewhere)["origin"], "http://localhost:" + port_);
  auto denied = ask_page("share()", "share");
  EXPECT_EQ(denied["error"], "NotAllowedError") << denied;
}

TEST_F(WebViewPolicies, NewWindowsAreRefusedAndThePageStays) {
  start_local();
  auto opened = ask_page("open()", "open");
  EXPECT_EQ(opened["isNull"], true) << opened;
  eval("policyTest.click('new-window')");
  auto state = ask_page("state()", "state");
  EXPECT_EQ(state["href"], "quorva://localhost/index.html");
  // Give a second window every chance to appear before counting.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(visible_windows(shell_->pid()), 1);
  EXPECT_EQ(count_lines("page {\"tag\":\"loaded\""), 1) << "the page was loaded again";
}

TEST_F(WebViewPolicies, ScriptDialogsShowNothingAndAnswerAtOnce) {
  start_local();
  auto answers = ask_page("dialogs()", "dialogs");
  EXPECT_EQ(answers["alert"], "undefined");
  EXPECT_EQ(answers["confirm"], false);
  EXPECT_EQ(answers["prompt"], nullptr);
  EXPECT_EQ(visible_windows(shell_->pid()), 1);
}

TEST_F(WebViewPolicies, MediaWithSoundPlaysWithoutAGesture) {
  start_remote();
  json video;
  EXPECT_TRUE(eventually(
      [&] {
        video = ask_page("video()", "video");
        return video["paused"] == false && video["time"].is_number() && video["time"].get<double>() > 0.3;
      },
      15s))
      << video;
  EXPECT_EQ(video["muted"], false);
  EXPECT_EQ(video["volume"], 1);
}

TEST_F(WebViewPolicies, FilesTheWebViewCannotShowAreNeitherShownNorSaved) {
  start_remote();
  // A link with the download attribute: the download is cancelled as it starts,
  // often before its request goes out.
  eval("policyTest.click('download')");
  // A plain link: the response reaches the web view, which cannot show it.
  eval("policyTest.click('file')");
  ASSERT_TRUE(eventually([&] { return server_->stderr_text().find("GET /data.bin ") != std::string::npos; }))
      << server_->stderr_text();
  // Long enough for a download to have written something.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(ask_page("state()", "state")["href"], serve());
  for (const char* dir : {"downloads", "work", "home"})
    for (const auto& file : files_below(root_ / dir))
      EXPECT_TRUE(dir == std::string("work") && file.ends_with(".txt")) << dir << "/" << file << " was written";
  EXPECT_EQ(count_lines("page {\"tag\":\"loaded\""), 1);
}

TEST_F(WebViewPolicies, AKilledWebProcessReloadsTheSameAddressAndTheBridgeAnswers) {
  start_local();
  auto first = web_process();
  ASSERT_TRUE(first) << "no web process child";
  ASSERT_EQ(kill(*first, SIGKILL), 0);
  auto again = report("loaded", 30s);
  ASSERT_TRUE(again) << "the page was not reloaded";
  EXPECT_EQ((*again)["href"], (*loaded_)["href"]);
  EXPECT_NE(web_process(), first);
  eval("__QUORVA_INTERNALS__.invoke('plugin:event|emit', {event: 'x'}).then(v => post('bridge', {ok: v}), "
       "e => post('bridge', {error: String(e)}))");
  auto bridge = report("bridge");
  ASSERT_TRUE(bridge);
  EXPECT_EQ(*bridge, (json{{"tag", "bridge"}, {"ok", nullptr}}));
}

TEST_F(WebViewPolicies, LocalStorageOutlivesARestartAndStaysInTheAppsFolders) {
  start_remote();
  EXPECT_EQ((*loaded_)["kept"], nullptr);
  ask_page("store('still here')", "stored");
  stop_shell();
  start_remote();
  EXPECT_EQ((*loaded_)["kept"], "still here");
  // Each engine keeps its own files there.
  const bool qt = engine_is("qtwebengine");
  EXPECT_TRUE(fs::is_directory(root_ / "data/ai.quorva.app" / (qt ? "Local Storage" : "localstorage")));
  EXPECT_TRUE(fs::is_regular_file(root_ / "data/ai.quorva.app" / (qt ? "Cookies" : "cookies.sqlite")));
  EXPECT_TRUE(fs::is_directory(root_ / "cache/ai.quorva.app"));
  // Web data goes nowhere else in the data folder or the home folder.
  for (const auto& entry : fs::directory_iterator(root_ / "data"))
    EXPECT_EQ(entry.path().filename(), "ai.quorva.app");
  EXPECT_TRUE(files_below(root_ / "home").empty());
}

// The system file dialog, opened by a real click and driven with keys: it opens
// in the working folder.
class FileDialog : public WebViewPolicies {
 protected:
  // Opens the dialog for the input `id` with a click in the web view; its window id.
  std::string open_dialog(const std::string& id) {
    ask_page("cover('" + id + "')", "covered");
    auto info = x_window_info(window_);
    EXPECT_TRUE(info) << "the window is gone";
    if (!info) return {};
    run("xdotool mousemove --window " + window_ + " " + std::to_string(info->width / 2) + " " +
        std::to_string(info->height / 2) + " click 1");
    auto dialog = find_window(shell_->pid(), "Open");
    EXPECT_TRUE(dialog) << "no file dialog";
    if (!dialog) return {};
    EXPECT_TRUE(eventually([&] { return active_window() == *dialog; }));
    // Modal to the Main Window.
    const std::string props = run("xprop -id " + *dialog + " WM_TRANSIENT_FOR _NET_WM_STATE");
    EXPECT_NE(props.find("_NET_WM_STATE_MODAL"), std::string::npos) << props;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(props, m, std::regex("window id # (0x[0-9a-f]+)")));
    if (!m.empty()) {
      EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), std::stoul(window_)) << props;
    }
    // Let the folder's listing arrive.
    std::this_thread::sleep_for(700ms);
    return *dialog;
  }
  json files() { return ask_page("files()", "files"); }

  // Chooses every file of the folder: GTK's dialog selects all in its list; Qt's
  // own dialog takes the quoted names in its name field.
  static void choose_all() {
    if (engine_is("qtwebengine"))
      run(R"(xdotool type --delay 30 '"a.txt" "b.txt" "c.txt"')");
    else
      run("xdotool key ctrl+a");
  }
};

TEST_F(FileDialog, CancellingGivesNoFilesAndAMultipleInputGetsSeveral) {
  start_local();
  auto dialog = open_dialog("many");
  run("xdotool key Escape");
  ASSERT_TRUE(eventually([&] {
    auto info = x_window_info(dialog);
    return !info || !info->viewable;
  }));
  EXPECT_EQ(files()["many"], json::array());

  open_dialog("many");
  choose_all();
  run("xdotool sleep 0.3 key Return");
  ASSERT_TRUE(eventually([&] { return files()["many"].size() == 3; })) << files();
  EXPECT_EQ(files()["many"], json({"a.txt", "b.txt", "c.txt"}));
}

TEST_F(FileDialog, APlainInputGetsOneFile) {
  start_local();
  auto dialog = open_dialog("one");
  // Select all is refused by a dialog for one file; typing a name picks it.
  run("xdotool key ctrl+a");
  run("xdotool type --delay 30 b.txt");
  run("xdotool sleep 0.5 key Return");
  ASSERT_TRUE(eventually([&] { return files()["one"].size() == 1; })) << files();
  EXPECT_EQ(files()["one"], json({"b.txt"}));
  EXPECT_EQ(files()["many"], json::array());
}

}  // namespace
}  // namespace quorva::testing
