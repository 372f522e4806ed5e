// The QUORVA desktop shell.
#include "platform/linux/gtk_backend.hpp"
#include "src/startup.hpp"

int main(int argc, char** argv) {
  quorva::platform::linux_backend::GtkBackend backend;
  auto inputs = quorva::built_in_inputs();
  // The desktop entry passes a join link (Exec=quorva %u).
  inputs.arguments.assign(argv + 1, argv + argc);
  return quorva::start(backend, std::move(inputs));
}
