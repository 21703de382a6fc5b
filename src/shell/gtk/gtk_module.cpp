// The window's code (gtk_shell.cpp with GTK and WebKit) is a module carried inside the
// executable and loaded only when a window opens: the headless runner and --version start
// without linking the toolkit, which costs about 100 ms. The executable stays one file.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/shell.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// The module's bytes, placed by the assembler.
extern "C" const unsigned char qel_gtk_window_module[];
extern "C" const unsigned char qel_gtk_window_module_end[];
asm(".section .rodata\n"
    ".balign 64\n"
    ".globl qel_gtk_window_module\n"
    "qel_gtk_window_module:\n"
    ".incbin \"" QEL_GTK_WINDOW_MODULE "\"\n"
    ".globl qel_gtk_window_module_end\n"
    "qel_gtk_window_module_end:\n"
    ".previous\n");

namespace qel::shell {
namespace {

std::string system_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The toolkit's libraries look their symbols up among themselves first, as when linked at exec;
// else each of their symbols is searched for through every library the executable links before
// theirs. Not where a library is preloaded (it could no longer stand in for what they call) nor
// under a sanitizer, which refuses it.
int symbol_order() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 0;
#else
  const char* preload = std::getenv("LD_PRELOAD");
  if ((preload && *preload) || ::access("/etc/ld.so.preload", F_OK) == 0) return 0;
  return RTLD_DEEPBIND;
#endif
}

Result<void*> load_module() {
  // Where memfd files may not be executable unless asked for, ask; older kernels refuse the flag.
  int fd = ::memfd_create("qelai-window", MFD_CLOEXEC | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("qelai-window", MFD_CLOEXEC);
  if (fd < 0) return fail(system_text("memfd_create"));
  const unsigned char* at = qel_gtk_window_module;
  while (at < qel_gtk_window_module_end) {
    ssize_t n = ::write(fd, at, static_cast<std::size_t>(qel_gtk_window_module_end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto error = system_text("write");
      ::close(fd);
      return fail(error);
    }
    at += n;
  }
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_GLOBAL | symbol_order());
  ::close(fd);
  if (!handle) return fail(::dlerror());
  return handle;
}

}  // namespace

Result<std::unique_ptr<Shell>> create_shell(int argc, char** argv) {
  auto handle = load_module();
  if (!handle) return fail("cannot load the window: " + handle.error());
  using Create = Shell* (*)(int, char**);
  auto create = reinterpret_cast<Create>(::dlsym(*handle, "qel_gtk_shell_create"));
  if (!create) return fail(std::string("cannot load the window: ") + ::dlerror());
  return std::unique_ptr<Shell>(create(argc, argv));
}

}  // namespace qel::shell
