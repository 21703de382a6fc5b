#include "local_agent/service.h"

namespace qel::local_agent {

std::atomic<bool> bootstrap_running{false};

}  // namespace qel::local_agent
