#include "lazy_libs/lazy_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace qel::lazy {

[[noreturn]] static void cannot_load(const char* soname) {
  const char* why = ::dlerror();
  std::fprintf(stderr, "qelai: error while loading shared libraries: %s: %s\n", soname, why ? why : "unknown error");
  std::fflush(nullptr);
  ::_exit(127);
}

void* symbol(const char* soname, const char* name) {
  // Local: the library and what it links stay out of the symbol search of everything loaded later.
  // Each stub asks once; a library already loaded only has its count raised.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) cannot_load(soname);
  void* fn = ::dlsym(handle, name);
  if (!fn) cannot_load(soname);
  return fn;
}

}  // namespace qel::lazy
