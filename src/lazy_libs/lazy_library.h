#pragma once
// Libraries the first page does not need (transfers, signatures, checksums) are loaded on their
// first call instead of at exec: every library linked at exec is searched again for each symbol of
// the window's toolkit when the window module loads, and loading them costs time of its own. The
// stubs beside this file stand in for the functions the host calls; the product's executables link
// them in place of the libraries.

namespace qel::lazy {

// The function `name` of the library `soname`, loaded on first use. A library that cannot be
// loaded ends the program, as the dynamic loader would have at exec.
void* symbol(const char* soname, const char* name);

}  // namespace qel::lazy

// A stub with the library's own name and signature, forwarding to the real function.
#define QEL_LAZY_STUB(soname, ret, name, params, args)                                                 \
  extern "C" ret name params {                                                                           \
    static const auto real = reinterpret_cast<decltype(&::name)>(::qel::lazy::symbol(soname, #name)); \
    return real args;                                                                                    \
  }
