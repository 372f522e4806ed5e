#pragma once
// What a launch was given on its command line, and what the running shell does
// with what a later launch hands over: join links open in the Main Window.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace quorva::app {

struct LaunchLinks {
  // The join links as given, for handing over to a running instance.
  std::vector<std::string> links;
  // The address the first of them opens: the Main Window's first page.
  std::optional<std::string> first_page;
};

// Reads the program's arguments: join links are kept; every other argument is
// named in one line to `say` and left out, so that the launch goes on as a
// plain one.
LaunchLinks read_launch_arguments(const std::vector<std::string>& arguments, const Config& config,
                                  const Diagnostics& say);

// The line naming an argument the shell leaves out, and why. Control bytes
// and everything past 200 bytes are not written as they are.
std::string ignored_argument_line(std::string_view argument, std::string_view reason);

// The address a join link opens with this configuration's start address.
Result<std::string> map_join_link(std::string_view link, const Config& config);

// In the running instance, for each later launch: the first join link among
// `uris` opens in the Main Window, which is brought forward; the others are
// named to `say`. Without a link, it summons. Main thread.
void open_handed_over(App& app, const std::vector<std::string>& uris, const Diagnostics& say);

}  // namespace quorva::app
