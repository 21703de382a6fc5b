// libFuzzer target for the download file-name rules. Whatever the proposed
// name, URL and content type, a name never carries a character that some
// desktop file system refuses, never starts or ends with a dot or white
// space, and keeps its base within 180 characters and the whole name within
// 255 bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "check.h"
#include "common/text.h"
#include "downloads/file_names.h"

namespace {

std::vector<std::uint32_t> code_points(const std::string& s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

void check_name(const std::string& name, std::size_t max_chars) {
  check(qel::is_valid_utf8(name), "valid UTF-8");
  auto cps = code_points(name);
  check(cps.size() <= max_chars, "length");
  check(name.size() <= qel::downloads::kMaxFileNameBytes, "255 bytes");
  for (std::uint32_t c : cps) {
    check(!(c <= 0x1F || (c >= 0x7F && c <= 0x9F)), "no control character");
    check(c > 0x7F || std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) == std::string_view::npos,
          "no reserved character");
  }
  if (name.empty()) return;
  check(name.front() != '.' && name.back() != '.', "no dot at either end");
  check(qel::trim(name).size() == name.size(), "no white space at either end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string proposed = in.ConsumeRandomLengthString();
  std::string url = in.ConsumeRandomLengthString();
  std::string content_type = in.ConsumeRemainingBytesAsString();

  check_name(qel::downloads::sanitize_file_name(proposed), 180);
  std::string name = qel::downloads::image_file_name(proposed, url, content_type);
  check(!name.empty(), "a name");
  check_name(name, 180 + 5);  // the base, a dot and an extension of at most four letters
  check(name.find('.') != std::string::npos, "an extension or a dot of its own");
  return 0;
}
