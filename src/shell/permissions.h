#pragma once
// Which of the web view's permission requests the host grants. Every backend asks
// this, so a second web view answers exactly as the first.
#include <string>
#include <vector>

namespace qel::shell {

// A page's request for capture devices (getUserMedia), or for the list of them
// (enumerateDevices with labels), as the backend reads it from the web view.
struct MediaRequest {
  std::string page_url;  // the address of the page that asks
  bool audio = false;
  bool video = false;
  bool display = false;  // screen capture
  bool device_list = false;
};

// Only the application's own page may use the microphone: the voice recorder is the one
// capture the app makes, so camera and screen stay refused even to it, and any other
// page is refused everything.
bool grant_media_request(const MediaRequest& request, const std::vector<std::string>& allowed_origins);

}  // namespace qel::shell
