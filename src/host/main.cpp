/*
 * Chooses between three ways to run: print the version, run one command without a window, or open
 * the window. The exit code comes from the chosen path, and a malformed command line prints the
 * usage text and gives 2.
 */
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/app_identity.h"
#include "host/assets.h"
#include "host/cli.h"
#include "host/commands.h"
#include "host/startup.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: qelai                      open the window\n"
               "       qelai --invoke NAME [JSON] run one native command without a window\n"
               "       qelai --version\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qel;
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", host::app_version());
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--invoke") == 0) {
    // NAME alone makes argc 3 and NAME with JSON makes 4.
    if (argc < 3 || argc > 4) return usage();
    auto paths = shell::create_path_resolver();
    // The registered handlers point at the resolver and this service, so both must live until
    // run_invoke returns.
    local_agent::LocalAgentService agent(local_agent::kServicePort);
    host::HostContext context{*paths, agent};
    shell::CommandRegistry registry;
    host::register_native_commands(registry, context);
    std::optional<std::string> json;
    // Left unset, the command gets an empty object.
    if (argc == 4) json = argv[3];
    return host::run_invoke(registry, argv[2], json);
  }
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      automation = true;
    } else {
      return usage();
    }
  }
  return host::run_desktop(argc, argv, automation);
}
