/*
 * Selects the GTK backend as the engine make_backend() returns and names that engine.
 */
#include "platform/engine.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace quorva::platform {

std::unique_ptr<Backend> make_backend() { return std::make_unique<gtk_engine::GtkBackend>(); }
std::string_view engine_name() { return "webkitgtk"; }

}  // namespace quorva::platform
