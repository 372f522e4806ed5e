// Join links and the offline page in the real shell and real WebKit, with the
// start address on a loopback server: a link handed to a running shell or given
// at a cold start, hostile links, the shell's own page while the server is
// down, its recovery when the server comes up, and an untrusted certificate.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/page_reports.hpp"
#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The loopback server of page_server.py; `port` 0 takes any free one.
std::unique_ptr<ChildProcess> start_server(int port, const std::vector<std::string>& tls = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-u", source_path("tests/integration/app/page_server.py"),
                                   std::to_string(port)};
  argv.insert(argv.end(), tls.begin(), tls.end());
  auto server = std::make_unique<ChildProcess>(argv);
  EXPECT_TRUE(server->wait_for("serving ", 10s)) << server->stderr_text();
  return server;
}

// `text` as a string of GVariant's text form.
std::string gvariant_string(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') out += std::string("\\") + c;
    else if (b < 0x20 || b == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else out.push_back(c);
  }
  return out + "'";
}

int port_of(ChildProcess& server) {
  for (const auto& line : server.lines())
    if (line.starts_with("serving ")) return std::stoi(line.substr(8));
  return 0;
}

// Reads the document the main web view shows, through the harness.
const char* const kReadDocument =
    "eval window.__quorvaNative.post('test', JSON.stringify({tag: 'document', href: location.href, "
    "origin: location.origin, title: document.title, text: document.body ? document.body.innerText : '', "
    "heading: (document.getElementById('heading') || {}).textContent, "
    "address: (document.getElementById('address') || {}).textContent, "
    "reason: (document.getElementById('reason') || {}).textContent, "
    "note: (document.getElementById('note') || {}).textContent, "
    "retry: (document.getElementById('retry') || {dataset: {}}).dataset.address, "
    "retryTag: (document.getElementById('retry') || {}).tagName, "
    "retryText: (document.getElementById('retry') || {}).textContent, "
    "controls: document.querySelectorAll('a, button, input, select, textarea, [tabindex]').length}))";

class Shells : public ::testing::Test {
 protected:
  std::unique_ptr<ChildProcess> shell(const std::string& start, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv = {build_path("tests/integration/quorva_test_shell"), "--start-url", start};
    if (!arguments.empty()) {
      argv.push_back("--");
      argv.insert(argv.end(), arguments.begin(), arguments.end());
    }
    return std::make_unique<ChildProcess>(argv);
  }
  json state(ChildProcess& s) {
    auto line = s.ask("state", "state ");
    return line ? json::parse(line->substr(6)) : json();
  }
  std::optional<json> read_document(ChildProcess& s) {
    s.send(kReadDocument);
    return reports.next(s, "document", 10s);
  }

  PageReports reports;
};

class JoinLinks : public Shells {
 protected:
  void SetUp() override {
    server = start_server(0);
    origin = "http://127.0.0.1:" + std::to_string(port_of(*server));
    primary = shell(origin + "/");
    auto first = reports.next(*primary, "loaded", 30s);
    ASSERT_TRUE(first) << primary->stderr_text();
    ASSERT_EQ((*first)["href"], origin + "/");
  }
  // A later launch with `arguments`; it ends with 0 having handed over.
  void launch_again(const std::vector<std::string>& arguments) {
    auto second = shell(origin + "/", arguments);
    EXPECT_EQ(second->wait_exit(20s), 0) << second->stderr_text();
    EXPECT_TRUE(second->lines().empty()) << "the later launch ran a window of its own";
  }

  std::unique_ptr<ChildProcess> server;
  std::string origin;
  std::unique_ptr<ChildProcess> primary;
};

TEST_F(JoinLinks, ALinkGivenToASecondLaunchOpensInTheHiddenFirstShell) {
  ASSERT_TRUE(primary->ask("hide", "ok"));
  ASSERT_TRUE(eventually([&] { return state(*primary)["visible"] == false; }));

  launch_again({"quorva-meet://join/abc-def?pwd=1"});
  auto opened = reports.next(*primary, "loaded", 20s);
  ASSERT_TRUE(opened) << primary->stderr_text();
  EXPECT_EQ((*opened)["href"], origin + "/join/abc-def?pwd=1");
  EXPECT_EQ((*opened)["origin"], origin);
  EXPECT_TRUE(eventually([&] {
    auto s = state(*primary);
    return s["visible"] == true && s["focused"] == true;
  })) << state(*primary).dump();
  EXPECT_EQ(primary->stderr_text(), "");
}

TEST_F(JoinLinks, HostileLinksNeverLeaveTheStartOrigin) {
  // Links a later launch of ours hands over (each opens inside the origin or is
  // refused there), then the same handed straight to the running shell over the
  // session bus, as any program could.
  const std::vector<std::string> hostile = {
      "https://evil.example/",
      "http://127.0.0.1@evil.example/",
      "quorva-meet://@evil.example/",
      "quorva-meet://user:pw@evil.example/x",
      "quorva-meet://join/%2F%2Fevil.example",
      "quorva-meet:\\\\evil.example\\share",
      "quorva-meet://../../../etc/passwd",
      "quorva-meet://join/%2e%2e/%2e%2e/x",
      "quorva-meet://join/x%0d%0aLocation:%20https://evil.example",
      "quorva-meet://join/x\r\nhttps://evil.example",
      "file:///etc/passwd",
      "data:text/html,<h1>elsewhere</h1>",
      "javascript:alert(document.domain)",
      "quorva://localhost/index.html",
      "ipc://localhost/plugin:window|show",
      "quorva-meet://join/" + std::string(4000, 'a'),
      "quorva-meet://join/\xff\xfe",
      // These stay inside the origin, as paths of it.
      "quorva-meet://evil.example:443/x",
      "quorva-meet:javascript:alert(1)",
      "quorva-meet:////evil.example/x",
  };
  // A later launch refuses most of them itself; a few go through it, the rest
  // straight to the bus.
  const std::vector<std::string> through_a_launch = {hostile[0], hostile[15], hostile[16], hostile[17], hostile[18],
                                                     hostile[19]};
  for (const auto& link : through_a_launch) launch_again({link});
  for (const auto& link : hostile) {
    if (link.find('\xff') != std::string::npos) continue;  // the bus carries only UTF-8
    ChildProcess call({"/usr/bin/gdbus", "call", "--session", "--dest", "ai.quorva.app", "--object-path",
                       "/ai/quorva/app", "--method", "org.freedesktop.Application.Open", "[" + gvariant_string(link) + "]",
                       "{}"});
    EXPECT_EQ(call.wait_exit(10s), 0) << link << ": " << call.stderr_text();
  }
  // A last, plain link shows that the shell still opens links, and when everything before it is done.
  launch_again({"quorva-meet://join/last"});
  for (;;) {
    auto loaded = reports.next(*primary, "loaded", 20s);
    ASSERT_TRUE(loaded) << "the last link did not open; stderr: " << primary->stderr_text();
    EXPECT_EQ((*loaded)["origin"], origin) << (*loaded)["href"];
    if ((*loaded)["href"] == origin + "/join/last") break;
  }
  auto s = state(*primary);
  EXPECT_TRUE(std::string(s["url"]).starts_with(origin + "/")) << s.dump();
  EXPECT_TRUE(primary->running());
  // What the bus handed over and the shell refused is named, one line each.
  const std::string err = primary->stderr_text();
  EXPECT_NE(err.find("QUORVA: ignoring the argument \"https://evil.example/\": an address of another origin"),
            std::string::npos) << err;
  EXPECT_NE(err.find("\"quorva://localhost/index.html\": not a quorva-meet link"), std::string::npos) << err;
}

TEST_F(Shells, AJoinLinkAtAColdStartOpensItsAddressFirst) {
  auto server = start_server(0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_of(*server));
  auto s = shell(origin + "/", {"quorva-meet:join/cold?x=1#part"});
  auto first = reports.next(*s, "loaded", 30s);
  ASSERT_TRUE(first) << s->stderr_text();
  EXPECT_EQ((*first)["href"], origin + "/join/cold?x=1#part");
  EXPECT_EQ(s->stderr_text(), "");
  // Nothing else of the launch: a name that is no link is named and left out.
  auto other = shell(origin + "/", {"--no-such-option"});
  // (A second shell hands over to the first; it names the argument itself.)
  EXPECT_EQ(other->wait_exit(20s), 0);
  EXPECT_EQ(other->stderr_text(), "QUORVA: ignoring the argument \"--no-such-option\": not a quorva-meet link\n");
}

class OfflinePage : public Shells {};

TEST_F(OfflinePage, ShowsTheShellsOwnPageWhileTheServerIsDownAndLoadsItWhenItComesUp) {
  // A free port with nothing on it.
  int port = 0;
  {
    auto probe = start_server(0);
    port = port_of(*probe);
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/start?x=1";
  auto s = shell(address);
  ASSERT_TRUE(s->wait_for("event PageLoadFailed " + address, 30s)) << s->stderr_text();
  std::optional<json> page;
  ASSERT_TRUE(eventually([&] {
    page = read_document(*s);
    return page && (*page)["heading"] == "QUORVA can't reach the service";
  }, 15s)) << (page ? page->dump() : "no document");
  EXPECT_EQ((*page)["title"], "QUORVA can't reach the service");
  EXPECT_EQ((*page)["address"], address);
  EXPECT_EQ((*page)["reason"], "The service refused the connection.");
  EXPECT_EQ((*page)["note"], "QUORVA tries again by itself when the network is back.");
  EXPECT_EQ((*page)["retryText"], "Try again");
  EXPECT_EQ((*page)["retryTag"], "BUTTON");
  EXPECT_EQ((*page)["retry"], address);
  // Of no origin of the shell's: an opaque one.
  EXPECT_EQ((*page)["href"], "about:blank");
  EXPECT_EQ((*page)["origin"], "null");
  EXPECT_EQ(state(*s)["url"], "about:blank");
  // None of the engine's own words.
  const std::string text = (*page)["text"];
  for (const char* raw : {"Could not connect", "Connection refused", "Error"})
    EXPECT_EQ(text.find(raw), std::string::npos) << raw << " in " << text;

  // The page holds no Command rights.
  s->send("eval window.__QUORVA_INTERNALS__.invoke('plugin:window|show').then("
          "function (v) { window.__quorvaNative.post('test', JSON.stringify({tag: 'rights', ok: v === undefined ? null : v})); },"
          "function (e) { window.__quorvaNative.post('test', JSON.stringify({tag: 'rights', error: String(e)})); })");
  auto rights = reports.next(*s, "rights", 10s);
  ASSERT_TRUE(rights);
  EXPECT_EQ((*rights)["error"], "Command plugin:window|show not allowed by ACL") << rights->dump();

  // The server comes up: the failed address loads by itself.
  auto server = start_server(port);
  auto loaded = reports.next(*s, "loaded", 15s);
  ASSERT_TRUE(loaded) << "the address did not load by itself; stderr: " << s->stderr_text();
  EXPECT_EQ((*loaded)["href"], address);
  EXPECT_EQ(state(*s)["url"], address);
}

TEST_F(OfflinePage, AnUntrustedCertificateShowsTheNotSecurePageAndIsNeverLoaded) {
  char name[] = "/tmp/quorva-tls.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name;
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
      "-keyout " + (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " 2>/dev/null");
  ASSERT_TRUE(fs::exists(dir / "cert.pem"));
  auto server = start_server(0, {(dir / "cert.pem").string(), (dir / "key.pem").string()});
  const std::string address = "https://127.0.0.1:" + std::to_string(port_of(*server)) + "/";
  auto s = shell(address);
  ASSERT_TRUE(s->wait_for("event PageLoadFailed " + address, 30s)) << s->stderr_text();
  std::optional<json> page;
  ASSERT_TRUE(eventually([&] {
    page = read_document(*s);
    return page && (*page)["heading"] == "QUORVA can't reach the service";
  }, 15s));
  EXPECT_NE(std::string((*page)["reason"]).find("The connection is not secure"), std::string::npos) << page->dump();
  EXPECT_EQ((*page)["note"], "");
  EXPECT_EQ((*page)["controls"], 1) << "the page offers more than \"Try again\"";
  EXPECT_EQ((*page)["retry"], address);

  // "Try again" tries, and fails the same way; nothing of the server's ever loads.
  s->send("eval document.getElementById('retry').click()");
  EXPECT_TRUE(s->wait_for("event PageLoadFailed " + address, 20s));
  EXPECT_FALSE(reports.next(*s, "loaded", 5s));
  EXPECT_EQ(state(*s)["url"], "about:blank");
  fs::remove_all(dir);
}

TEST_F(OfflinePage, ErrorsInsideALoadedPageAreThePagesOwn) {
  auto server = start_server(0);
  // An HTTP error status with the server's own page, whose image fails to load.
  const std::string address = "http://127.0.0.1:" + std::to_string(port_of(*server)) + "/status/404";
  auto s = shell(address);
  auto loaded = reports.next(*s, "loaded", 30s);
  ASSERT_TRUE(loaded) << s->stderr_text();
  EXPECT_EQ((*loaded)["heading"], "served page");
  ASSERT_TRUE(s->ask("state", "state "));
  for (const auto& line : s->lines()) EXPECT_FALSE(line.starts_with("event PageLoadFailed")) << line;
  EXPECT_EQ(state(*s)["url"], address);
}

}  // namespace
}  // namespace quorva::testing
