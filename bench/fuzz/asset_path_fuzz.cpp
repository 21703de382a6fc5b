// libFuzzer target for the asset scheme's path lookup: any request path is answered with one of the
// embedded files (a path that names none gets index.html), a path that is a file's key gets that
// file, and every answer has a MIME type.
#include <brotli/encode.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "check.h"
#include "host/assets.h"

using namespace qel::host;

namespace {

struct Table {
  std::vector<std::pair<std::string, std::string>> files{
      {"/index.html", "<!doctype html><div id=app></div>"},
      {"/assets/index-abc.js", "console.log('多字节')"},
      {"/assets/a b%.css", "body{}"},
      {"/invite/poster-bg.jpg", std::string("\xff\xd8\xff\xe0 jpeg", 10)},
      {"/assets/blob", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
  };
  std::vector<std::vector<unsigned char>> packed;
  std::vector<EmbeddedAsset> entries;
  Table() {
    for (auto& [path, body] : files) {
      std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                            reinterpret_cast<const std::uint8_t*>(body.data()), &size, out.data());
      out.resize(size);
      packed.push_back(std::move(out));
    }
    for (std::size_t i = 0; i < files.size(); ++i)
      entries.push_back({files[i].first, packed[i].data(), packed[i].size(), files[i].second.size()});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Table* table = new Table();
  static AssetTable* assets = new AssetTable(table->entries);
  FuzzedDataProvider in(data, size);
  const std::string path = in.ConsumeRandomLengthString();
  auto served = assets->serve(path);
  check(bool(served), "every path is answered");
  bool known = false;
  for (const auto& [key, body] : table->files) {
    known = known || served->body == body;
    if (path == key) check(served->body == body, "a file's own key serves that file");
  }
  check(known, "the answer is an embedded file");
  check(!served->mime.empty(), "a MIME type");
  check(!mime_type(path, in.ConsumeRemainingBytesAsString()).empty(), "a MIME type for any content");
  return 0;
}
