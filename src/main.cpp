// The QUORVA desktop shell.
#include "platform/linux/gtk_backend.hpp"
#include "src/startup.hpp"

int main() {
  quorva::platform::linux_backend::GtkBackend backend;
  return quorva::start(backend, quorva::built_in_inputs());
}
