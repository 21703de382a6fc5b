/*
 * Copies the value out of the C runtime's environment, since a later setenv may change what
 * getenv's pointer refers to.
 */
#include <cstdlib>

#include "common/environment.h"
#include "common/text.h"

namespace qel {

std::optional<std::string> env_utf8(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace qel
