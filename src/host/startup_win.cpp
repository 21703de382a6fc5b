#include <windows.h>

#include "host/startup.h"

namespace qel::host {

bool run_on_thread_with_stack(std::size_t bytes, void (*entry)(void*), void* arg) {
  struct Call {
    void (*entry)(void*);
    void* arg;
  } call{entry, arg};
  // A reservation, not a commitment: the pages are taken only as the stack grows.
  HANDLE thread = ::CreateThread(
      nullptr, bytes,
      [](void* p) -> DWORD {
        auto* c = static_cast<Call*>(p);
        c->entry(c->arg);
        return 0;
      },
      &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return false;
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return true;
}

}  // namespace qel::host
