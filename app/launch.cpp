/*
 * Sorts launch arguments into one join link to open and others to report, both at start-up and
 * when a later launch passes its own to the running shell. Both paths map each argument against
 * the configured start address, take the first that maps and name the rest. The start-up path only
 * returns what it found, while the hand-over path acts on the window.
 */
#include "app/launch.hpp"

#include <cstdio>

#include "app/join_link.hpp"
#include "app/main_window.hpp"

namespace quorva::app {
namespace {

constexpr std::size_t kShownBytes = 200;

// Quotes and backslashes are escaped too, so that an argument cannot seem to end its quoted place
// in the line. The limit counts input bytes: 201 newlines come out as 200 escapes of four
// characters each, then "...".
std::string shown(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kShownBytes; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F || b == '\\' || b == '"') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  if (text.size() > kShownBytes) out += "...";
  return out;
}

}  // namespace

std::string ignored_argument_line(std::string_view argument, std::string_view reason) {
  std::string line = "QUORVA: ignoring the argument \"";
  line += shown(argument);
  line += "\": ";
  line += reason;
  return line;
}

Result<std::string> map_join_link(std::string_view link, const Config& config) {
  const WindowRecord* main = config.window(kMainWindowLabel);
  // A start address of the app protocol serves the shell's own pages, which no link may choose.
  platform::Url start;
  if (main && !main->url.is_app()) start = main->url.external();
  return map_join_link(link, start);
}

LaunchLinks read_launch_arguments(const std::vector<std::string>& arguments, const Config& config,
                                  const Diagnostics& say) {
  LaunchLinks out;
  for (const auto& argument : arguments) {
    auto address = map_join_link(argument, config);
    if (!address) {
      if (say) say(ignored_argument_line(argument, address.error().message));
      continue;
    }
    if (out.first_page) {
      if (say) say(ignored_argument_line(argument, "one join link opens at a time"));
      continue;
    }
    // Kept as given, not mapped, since open_handed_over does its own mapping. This point is
    // reached at most once, so `links` holds at most one entry.
    out.links.push_back(argument);
    out.first_page = std::move(*address);
  }
  return out;
}

void open_handed_over(App& app, const std::vector<std::string>& uris, const Diagnostics& say) {
  std::optional<std::string> address;
  for (const auto& uri : uris) {
    auto mapped = map_join_link(uri, app.config());
    if (!mapped) {
      if (say) say(ignored_argument_line(uri, mapped.error().message));
    } else if (address) {
      if (say) say(ignored_argument_line(uri, "one join link opens at a time"));
    } else {
      address = std::move(*mapped);
    }
  }
  if (!address) {
    summon(app);
    return;
  }
  // The link's address replaces whatever the window showed, a failed address too.
  app.with_window(std::string(kMainWindowLabel),
                  [address = std::move(*address)](platform::Window& w) { w.load_url(address); });
  // Not summon: its retry could load the failed address over the link's.
  bring_forward(app);
}

}  // namespace quorva::app
