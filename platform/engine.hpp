#pragma once
// The engine this build was made with (QUORVA_ENGINE): each engine folder under
// platform/ defines these.
#include <memory>
#include <string_view>

#include "platform/backend.hpp"

namespace quorva::platform {

// The real window shell of this build's engine.
std::unique_ptr<Backend> make_backend();
// The engine's name as the build option spells it: "webkitgtk" or "qtwebengine".
std::string_view engine_name();

}  // namespace quorva::platform
