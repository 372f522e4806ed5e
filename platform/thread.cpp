/*
 * Runs a callable on a new POSIX thread of a chosen stack size and hands back an owner that joins
 * when destroyed. Name and body travel in a heap-allocated Start, which the new thread's
 * trampoline takes over, using the name first, then running the body.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>

namespace quorva::platform {
namespace {

class PosixThread final : public NamedThread {
 public:
  explicit PosixThread(pthread_t id) : id_(id) {}
  ~PosixThread() override { join(); }
  // The flag lets the destructor follow an explicit join harmlessly; joining one pthread_t twice
  // is undefined.
  void join() override {
    if (joinable_) {
      pthread_join(id_, nullptr);
      joinable_ = false;
    }
  }

 private:
  pthread_t id_;
  bool joinable_ = true;
};

struct Start {
  std::string name;
  std::function<void()> body;
};

void* trampoline(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

}  // namespace

Result<std::unique_ptr<NamedThread>> spawn_named_thread(const std::string& name, std::size_t stack_bytes,
                                                        std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(std::strerror(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  // Linux thread names hold 16 bytes with the terminator; pthread_setname_np refuses longer ones.
  auto start = std::make_unique<Start>(Start{name.substr(0, 15), std::move(body)});
  pthread_t id{};
  // If the stack size was refused, no thread starts, attr is still destroyed, and start frees its
  // block on return.
  if (rc == 0) rc = pthread_create(&id, &attr, trampoline, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  start.release();  // the thread owns it now
  return std::make_unique<PosixThread>(id);
}

std::string current_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

std::size_t current_thread_stack_size() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

}  // namespace quorva::platform
