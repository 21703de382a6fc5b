#include <gtest/gtest.h>

#include "shell/permissions.h"

using namespace qel::shell;

TEST(Permissions, OnlyTheAppsPageGetsTheMicrophone) {
  const std::vector<std::string> allowed{"qel://app"};
  struct Case {
    // Printed when the row fails, since all rows share one EXPECT_EQ.
    const char* name;
    MediaRequest request;
    bool granted;
  } cases[] = {
      {"own page, microphone", {"qel://app/voice-manager", true, false, false, false}, true},
      {"own page, device list", {"qel://app/voice-manager", false, false, false, true}, true},
      {"own page, camera", {"qel://app/voice-manager", false, true, false, false}, false},
      {"own page, microphone and camera", {"qel://app/x", true, true, false, false}, false},
      {"own page, screen", {"qel://app/x", true, false, true, false}, false},
      {"own page, nothing named", {"qel://app/x", false, false, false, false}, false},
      {"foreign page, microphone", {"http://127.0.0.1:8020/", true, false, false, false}, false},
      {"foreign page, device list", {"https://evil.example/", false, false, false, true}, false},
      {"look-alike host", {"qel://app.evil/", true, false, false, false}, false},
      {"userinfo trick", {"qel://app@evil/", true, false, false, false}, false},
      {"blank page", {"about:blank", true, false, false, false}, false},
      {"no page", {"", true, false, false, false}, false},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every failing row.
  for (const auto& c : cases) EXPECT_EQ(grant_media_request(c.request, allowed), c.granted) << c.name;
}
