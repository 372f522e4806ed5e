// The QUORVA desktop shell.
#include "platform/engine.hpp"
#include "src/startup.hpp"

int main() {
  auto backend = quorva::platform::make_backend();
  return quorva::start(*backend, quorva::built_in_inputs());
}
