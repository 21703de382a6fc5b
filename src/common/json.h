#pragma once
// Key order is part of several results (progress messages, the status object),
// so every JSON value the host builds keeps insertion order.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qel {
using Json = nlohmann::ordered_json;

// An ordered object copies its members when it grows, and the copy recurses once per nesting
// level: outside input nested deeper than any real value would overflow the stack while parsing.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Whether the arrays and objects of a JSON text nest deeper than `limit` (a scan, not a parse).
bool json_nesting_exceeds(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Outside input (files of other programs, server answers): discarded when it is not JSON or
// nests deeper than kMaxJsonDepth.
Json parse_outside_json(std::string_view text);

}  // namespace qel
