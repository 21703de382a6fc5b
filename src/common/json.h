#pragma once
// Key order is part of several results (progress messages, the status object),
// so every JSON value the host builds keeps insertion order.
#include <nlohmann/json.hpp>

namespace qel {
using Json = nlohmann::ordered_json;
}
