#pragma once
// The families this folder provides: "event" (listen, unlisten, emit, emit_to)
// and the family of the channel-fetch command.
#include <memory>

#include "bridge/commands/family_table.hpp"
#include "bridge/events/events.hpp"
#include "bridge/protocol/channel.hpp"

namespace quorva::bridge::commands {

inline constexpr std::string_view kEventFamily = "event";

// The four event Commands; each runs as a task.
Family event_family(std::shared_ptr<events::Events> events);

// The family and operation of protocol::kChannelFetchCommand; answers at once.
Family channel_family(std::shared_ptr<protocol::ChannelDataQueue> queue);

}  // namespace quorva::bridge::commands
