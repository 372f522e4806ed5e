// The QUORVA desktop shell.
#include "platform/engine.hpp"
#include "src/startup.hpp"

int main(int argc, char** argv) {
  auto backend = quorva::platform::make_backend();
  auto inputs = quorva::built_in_inputs();
  // The desktop entry passes a join link (Exec=quorva %u).
  inputs.arguments.assign(argv + 1, argv + argc);
  return quorva::start(*backend, std::move(inputs));
}
