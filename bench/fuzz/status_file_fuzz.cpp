// libFuzzer target for the downloader's status file: whatever the file holds, the status read from
// it has a progress of 0 to 100 and text that is valid UTF-8 (the status object goes to the page as
// JSON), and a status the host writes reads back as written.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "common/text.h"
#include "local_agent/models.h"

namespace fs = std::filesystem;
using qel::local_agent::BootstrapStatus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("qel-status-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  FuzzedDataProvider in(data, size);
  const bool written_by_host = in.ConsumeBool();
  if (written_by_host) {
    const int progress = in.ConsumeIntegral<int>();
    const std::string phase = in.ConsumeRandomLengthString();
    const std::string message = in.ConsumeRemainingBytesAsString();
    qel::local_agent::write_bootstrap_status(dir, phase, progress, message);
    BootstrapStatus s = qel::local_agent::read_bootstrap_status(dir);
    check(s.progress == std::clamp(progress, 0, 100), "progress reads back, within 0 to 100");
    if (qel::is_valid_utf8(phase) && qel::is_valid_utf8(message))
      check(s.phase == phase && s.message == message, "the texts read back as written");
  } else {
    std::ofstream(dir / qel::local_agent::kStatusFileName, std::ios::binary | std::ios::trunc)
        << in.ConsumeRemainingBytesAsString();
  }
  BootstrapStatus s = qel::local_agent::read_bootstrap_status(dir);
  check(s.progress >= 0 && s.progress <= 100, "progress within 0 to 100");
  for (const std::string* text : {&s.phase, &s.message, &s.current_file, &s.error})
    check(qel::is_valid_utf8(*text), "valid UTF-8");
  (void)s.to_json().dump();  // the strict dump throws on text that is not UTF-8
  return 0;
}
