/*
 * Checks the page's origin first; then a device list passes, and audio passes only when asked for
 * alone.
 */
#include "shell/permissions.h"

#include "shell/bridge.h"

namespace qel::shell {

bool grant_media_request(const MediaRequest& request, const std::vector<std::string>& allowed_origins) {
  if (!is_allowed_origin(request.page_url, allowed_origins)) return false;
  if (request.device_list) return true;
  return request.audio && !request.video && !request.display;
}

}  // namespace qel::shell
