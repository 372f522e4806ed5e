#include "platform/linux/page_screen_share.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/linux/screen_share_link.hpp"
#include "platform/url.hpp"

extern "C" {
extern const unsigned char quorva_page_screen_share[];
extern const unsigned char quorva_page_screen_share_end[];
}

namespace quorva::platform::linux_backend {
namespace {

// How each failure reaches the page: the name of the DOMException its promise
// rejects with.
constexpr std::pair<ScreenShareFailure, std::string_view> kErrorNames[] = {
    {ScreenShareFailure::Cancelled, "NotAllowedError"},
    {ScreenShareFailure::Unavailable, "NotSupportedError"},
    {ScreenShareFailure::Busy, "InvalidStateError"},
    {ScreenShareFailure::Timeout, "AbortError"},
    {ScreenShareFailure::Failed, "NotReadableError"},
};

std::string_view error_name(ScreenShareFailure kind) {
  for (const auto& [failure, name] : kErrorNames)
    if (failure == kind) return name;
  return "NotReadableError";
}

// A JSON string (not std::quoted, which a std::string argument would find by
// its namespace): the texts are the shell's and the desktop's, the address the
// socket's, but none is trusted to be free of quotes.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A request is the page's number for it: up to 15 digits, so that it is
// exact as a script's number.
std::optional<std::string> request_number(std::string_view body) {
  if (body.empty() || body.size() > 15) return std::nullopt;
  for (const char c : body)
    if (c < '0' || c > '9') return std::nullopt;
  return std::string(body);
}

std::string settle_script(const std::string& number, const std::string& outcome) {
  return "window.__quorvaScreenShare&&window.__quorvaScreenShare.settle(" + number + "," + outcome + ")";
}

std::string refusal(std::string_view name, std::string_view message) {
  return "{\"error\":" + json_string(name) + ",\"message\":" + json_string(message) + "}";
}

class Shares final : public PageScreenShare {
 public:
  Shares(EventLoop& loop, ScreenSharer& sharer, PageScreenShareHost host)
      : loop_(loop), sharer_(sharer), host_(std::move(host)) {}

  ~Shares() override { document_gone(); }

  void request(const std::string& body, const std::string& document, const std::string& address) override {
    const auto number = request_number(body);
    if (!number) return;
    const auto url = parse_url(address);
    if (!url || !url->has_authority || url->host.empty() || !host_.may_capture || !host_.may_capture(address)) {
      settle(document, *number, refusal("NotAllowedError", "screen sharing is not allowed for this page"));
      return;
    }
    if (picking_.link) {
      settle(document, *number, refusal("InvalidStateError", "a screen share is being chosen already"));
      return;
    }
    picking_.document = document;
    picking_.number = *number;
    const std::uint64_t generation = ++generation_;
    picking_.generation = generation;
    picking_.link = link_screen_share(
        loop_, sharer_, url->origin(), host_.parent_window ? host_.parent_window() : std::string(),
        {[this, generation](std::expected<ScreenShareOffer, ScreenShareError> offer) {
           on_ready(generation, std::move(offer));
         },
         [this, generation](const std::string&) { on_ended(generation); }});
  }

  void document_gone() override {
    retire(std::move(picking_.link));
    retire(std::move(live_.link));
    picking_ = {};
    live_ = {};
  }

 private:
  struct Slot {
    std::unique_ptr<ScreenShareLink> link;
    std::string document;
    std::string number;
    std::uint64_t generation = 0;
  };

  void on_ready(std::uint64_t generation, std::expected<ScreenShareOffer, ScreenShareError> offer) {
    if (picking_.generation != generation || !picking_.link) return;
    Slot picked = std::move(picking_);
    picking_ = {};
    if (!offer) {
      retire(std::move(picked.link));
      settle(picked.document, picked.number, refusal(error_name(offer.error().kind), offer.error().message));
      return;
    }
    // The new share takes the place of the one before, whose track ends.
    retire(std::move(live_.link));
    live_ = std::move(picked);
    const ScreenShareSource& source = offer->source;
    settle(live_.document, live_.number,
           "{\"address\":" + json_string(offer->address) + ",\"width\":" + std::to_string(source.width) +
               ",\"height\":" + std::to_string(source.height) + ",\"surface\":" + json_string(source.surface) + "}");
  }

  // The share ended (the desktop, the stream, or the page stopping its track).
  void on_ended(std::uint64_t generation) {
    if (live_.generation != generation) return;
    retire(std::move(live_.link));
    live_ = {};
  }

  // Stops a share (its desktop session closed, its socket shut). A link may be
  // the one reporting: it does nothing of its own after its report.
  static void retire(std::unique_ptr<ScreenShareLink> link) { link.reset(); }

  void settle(const std::string& document, const std::string& number, const std::string& outcome) {
    if (host_.run_in_document) host_.run_in_document(document, settle_script(number, outcome));
  }

  EventLoop& loop_;
  ScreenSharer& sharer_;
  PageScreenShareHost host_;
  Slot picking_;
  Slot live_;
  std::uint64_t generation_ = 0;
};

}  // namespace

std::string_view page_screen_share_script() {
  return {reinterpret_cast<const char*>(quorva_page_screen_share),
          static_cast<std::size_t>(quorva_page_screen_share_end - quorva_page_screen_share)};
}

std::unique_ptr<PageScreenShare> make_page_screen_share(EventLoop& loop, ScreenSharer& sharer,
                                                        PageScreenShareHost host) {
  return std::make_unique<Shares>(loop, sharer, std::move(host));
}

bool desktop_picks_screen_shares() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type && std::string_view(type) == "wayland") return true;
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display && *display;
}

}  // namespace quorva::platform::linux_backend
