// libFuzzer target for the update endpoint's answer: any status and body is read without a crash,
// an offered update is newer than the running version and names a web address and a signature,
// and the version order is a total order (the same parts in every comparison).
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "check.h"
#include "updater/feed.h"

using namespace qel::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const long status = in.ConsumeBool() ? 200 : in.ConsumeIntegral<long>();
  const std::string current = in.ConsumeRandomLengthString(32);
  const std::string other = in.ConsumeRandomLengthString(32);
  const std::string body = in.ConsumeRemainingBytesAsString();

  check(compare_versions(current, current) == 0, "a version equals itself");
  check(compare_versions(current, other) == -compare_versions(other, current), "the order is antisymmetric");

  auto answer = parse_update_answer(status, body, current);
  if (answer && *answer) {
    const UpdateInfo& info = **answer;
    check(status == 200, "an update only in a 200 answer");
    check(compare_versions(info.version, current) > 0, "an offered update is newer");
    check(info.url.starts_with("https://") || info.url.starts_with("http://"), "a web address");
    check(!info.signature.empty(), "a signature");
  }
  return 0;
}
