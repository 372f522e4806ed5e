/*
 * Shows a built-in page in the Main Window when a web address fails to load, and loads that
 * address again later. Window events drive a small state: the failure shown, whether a load is
 * under way, the number of timed retries and the pending timer. A failure renders the page from
 * embedded files and usually starts a timer; the timer, a network report and outside callers all
 * end in the same retry step. A finished load clears the state.
 */
#include "app/offline_page.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "app/main_window.hpp"
#include "platform/url.hpp"

// The page's files and the icon, embedded at build time.
extern "C" const unsigned char quorva_offline_html[];
extern "C" const unsigned char quorva_offline_html_end[];
extern "C" const unsigned char quorva_offline_css[];
extern "C" const unsigned char quorva_offline_css_end[];
extern "C" const unsigned char quorva_offline_js[];
extern "C" const unsigned char quorva_offline_js_end[];
extern "C" const unsigned char quorva_icon_svg[];
extern "C" const unsigned char quorva_icon_svg_end[];

namespace quorva::app {
namespace {

using platform::LoadError;
using namespace std::chrono_literals;

std::string_view embedded(const unsigned char* begin, const unsigned char* end) {
  return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

struct Wording {
  LoadError error;
  std::string_view reason;
  bool insecure;
};
// Other has to stay the last entry, because wording() falls back to the end of the table for an
// error it does not find.
constexpr std::array<Wording, 8> kWordings{{
    {LoadError::NameResolution,
     "The service's address could not be found. Check that this computer is connected to the internet.", false},
    {LoadError::Refused, "The service refused the connection.", false},
    {LoadError::Reset, "The connection to the service was interrupted.", false},
    {LoadError::Timeout, "The service took too long to answer.", false},
    {LoadError::Offline, "This computer is not connected to a network.", false},
    {LoadError::Tls,
     "The connection is not secure: the service's certificate is not trusted, so QUORVA did not load the page.",
     true},
    {LoadError::Network, "The connection to the service failed.", false},
    {LoadError::Other, "The page could not be loaded.", false},
}};

const Wording& wording(LoadError error) {
  for (const auto& w : kWordings)
    if (w.error == error) return w;
  return kWordings.back();
}

constexpr std::string_view kHeading = "QUORVA can't reach the service";
constexpr std::string_view kRetryNote = "QUORVA tries again by itself when the network is back.";

// Quotes are escaped too, so the result can stand in an attribute value as well as in text. Each
// input character is handled once, so the ampersands put in here are not escaped again.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Fills each "{{name}}" of the template in one pass: what is put in is never
// read again as the template.
std::string fill(std::string_view page, const std::array<std::pair<std::string_view, std::string>, 8>& values) {
  std::string out;
  for (;;) {
    auto open = page.find("{{");
    if (open == std::string_view::npos) break;
    auto close = page.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    out.append(page.substr(0, open));
    // For "ab{{icon}}" open is 2 and close is 8, so the name has 8 - 2 - 2 = 4 characters.
    const std::string_view name = page.substr(open + 2, close - open - 2);
    auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    // An unknown name is replaced by nothing. A "{{" that is never closed ends the loop instead
    // and stays in the output as text.
    if (value != values.end()) out += value->second;
    page.remove_prefix(close + 2);
  }
  out.append(page);
  return out;
}

// The drawing without its XML declaration, for use inside the page.
std::string inline_icon() {
  std::string_view svg = embedded(quorva_icon_svg, quorva_icon_svg_end);
  if (auto at = svg.find("<svg"); at != std::string_view::npos) svg.remove_prefix(at);
  return std::string(svg);
}

bool is_web_address(const std::string& address) {
  auto url = platform::parse_url(address);
  return url && (url->scheme == "https" || url->scheme == "http") && url->has_authority && !url->host.empty();
}

}  // namespace

// Attempt 0 gives 2 s, 1 gives 4 s and 4 gives 32 s; attempt 5 reaches 64 s and is cut to 60 s.
// The loop stops once the limit is reached, so a large attempt number cannot overflow the delay.
std::chrono::milliseconds retry_delay(unsigned attempt) {
  constexpr std::chrono::milliseconds kFirst = 2s, kLongest = 60s;
  auto delay = kFirst;
  for (unsigned i = 0; i < attempt && delay < kLongest; ++i) delay *= 2;
  return std::min(delay, kLongest);
}

std::string_view offline_reason(LoadError error) { return wording(error).reason; }

// Only the address comes from outside the program, so only it is escaped; the style, script and
// icon must go in as they are to work.
std::string render_offline_page(const std::string& address, LoadError error) {
  const Wording& w = wording(error);
  return fill(embedded(quorva_offline_html, quorva_offline_html_end),
              {{{"style", std::string(embedded(quorva_offline_css, quorva_offline_css_end))},
                {"script", std::string(embedded(quorva_offline_js, quorva_offline_js_end))},
                {"icon", inline_icon()},
                {"heading", std::string(kHeading)},
                {"address", escape_html(address)},
                {"reason", std::string(w.reason)},
                {"note", w.insecure ? std::string() : std::string(kRetryNote)},
                {"kind", w.insecure ? "insecure" : "network"}}});
}

Result<void> OfflinePage::init(App& app) {
  app_ = &app;
  return {};
}

// Does nothing once a monitor exists. If making one fails, network_ stays null and the next
// failure shown tries again.
void OfflinePage::watch_network() {
  if (network_ || !app_) return;
  auto monitor = app_->backend().make_network_monitor([this](bool available) { network_changed(available); });
  if (monitor) network_ = std::move(*monitor);
}

// The timer and the monitor hold callbacks that use this object, so both are released here.
void OfflinePage::on_exit(App&) {
  timer_.reset();
  network_.reset();
}

void OfflinePage::on_window_event(platform::Window& window, platform::WindowEvent& event) {
  using Kind = platform::WindowEventKind;
  switch (event.kind) {
    case Kind::PageLoadStarted:
      loading_ = true;
      break;
    case Kind::PageLoadFinished:
      // A page loaded: the window shows the service (or wherever it went) again.
      loading_ = false;
      failure_.reset();
      attempt_ = 0;
      timer_.reset();
      break;
    case Kind::PageLoadFailed: {
      loading_ = false;
      // Only network failures of web addresses: anything else is the engine's
      // to show, and the page is never shown for an address of the shell's own.
      if (event.load_error == LoadError::Other || !is_web_address(event.url)) break;
      // The waits grow while the same address keeps failing.
      if (!failure_ || failure_->address != event.url) attempt_ = 0;
      // Stored only after the comparison above, which needs the previous address to decide whether
      // the waits start over.
      failure_ = Failure{event.url, event.load_error};
      window.show_error_page(render_offline_page(event.url, event.load_error), event.url);
      // Only a failed page waits for the network: the monitor starts with the first.
      watch_network();
      // Cancelled for every failure shown: a TLS failure starts no new timer, and an older one
      // would otherwise still retry the address.
      timer_.reset();
      if (event.load_error != LoadError::Tls && app_)
        timer_ = app_->loop().start_timer(retry_delay(attempt_++), [this] { retry(); });
      break;
    }
    // attempt_ needs no reset here, since the next failure finds failure_ empty and sets it to 0.
    case Kind::Destroyed:
      loading_ = false;
      failure_.reset();
      timer_.reset();
      break;
    default:
      break;
  }
}

// Drops the pending timer first, so that the same failure is not retried a second time when it
// would have fired. During a load it returns early and leaves the timer alone.
void OfflinePage::retry_now() {
  if (!failure_ || loading_) return;
  timer_.reset();
  retry();
}

void OfflinePage::retry() {
  if (!failure_ || loading_ || !app_) return;
  if (platform::Window* window = app_->window(kMainWindowLabel)) {
    // Set before the load is requested, not when its start is reported, so a second trigger in
    // between does not load the address twice.
    loading_ = true;
    window->load_url(failure_->address);
  }
}

// The count is reset even when a load is under way and retry_now() does nothing; if that load
// fails too, the next wait is 2 s again.
void OfflinePage::network_changed(bool available) {
  if (!available || !failure_) return;
  // A new network: the waits start again from the shortest.
  attempt_ = 0;
  retry_now();
}

void install_offline_page(App& app) {
  auto service = std::make_unique<OfflinePage>();
  // Taken before the move, which empties the unique_ptr. The handler keeps this plain pointer, so
  // the service must live as long as window events can arrive.
  OfflinePage* page = service.get();
  app.register_service(std::move(service));
  app.add_window_event_handler([page](App&, platform::Window& window, platform::WindowEvent& event) {
    // The page object holds the state of a single window; events of other windows would overwrite
    // its failure and timer.
    if (window.label() == kMainWindowLabel) page->on_window_event(window, event);
  });
}

}  // namespace quorva::app
