/*
 * Runs a function to its end on a new thread with a chosen stack size while the caller waits.
 */
#include <pthread.h>

#include "host/startup.h"

namespace qel::host {

bool run_on_thread_with_stack(std::size_t bytes, void (*entry)(void*), void* arg) {
  struct Call {
    void (*entry)(void*);
    void* arg;
  } call{entry, arg};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* c = static_cast<Call*>(p);
        c->entry(c->arg);
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  // The join has to come before the return: the thread reads `call` from this stack frame.
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace qel::host
