/*
 * Binds the engine-neutral factory and name query to Qt, handing callers an owned Backend.
 */
#include "platform/engine.hpp"
#include "platform/qt/qt_backend.hpp"

namespace quorva::platform {

std::unique_ptr<Backend> make_backend() { return std::make_unique<qt_engine::QtBackend>(); }
std::string_view engine_name() { return "qtwebengine"; }

}  // namespace quorva::platform
