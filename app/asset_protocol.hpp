#pragma once
#include "app/app.hpp"

namespace quorva::app {

// Serves the Asset Table at the app-protocol address. A path it does not hold
// gets 404.
Result<void> register_asset_protocol(App& app);

}  // namespace quorva::app
