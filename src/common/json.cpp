/*
 * Scans raw text for bracket depth before the parser sees it, so input nested too deeply is
 * refused without any recursion.
 */
#include "common/json.h"

namespace qel {

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closer at depth 0 is ignored, which keeps the unsigned count from wrapping.
      --depth;
    }
  }
  return false;
}

Json parse_outside_json(std::string_view text) {
  if (json_nesting_exceeds(text)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, false);
}

}  // namespace qel
