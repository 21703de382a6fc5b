/*
 * Checks that AssetTable unpacks Brotli-compressed rows and finds them by request path, and that
 * mime_type picks a content type. Most table tests build a Fixture, which compresses a few small
 * files into rows, and compare what serve returns with the original text. The last test uses the
 * table built into the program instead.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/build_settings.h"
#include "host/assets.h"

using qel::host::AssetTable;
using qel::host::EmbeddedAsset;

namespace {

std::vector<unsigned char> compress(const std::string& raw) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
  // Holds the buffer's capacity going in and the number of bytes written coming out, which is why
  // out is cut to it afterwards.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data()));
  out.resize(size);
  return out;
}

struct Fixture {
  // The index page must stay first: tests take files[0] as the fallback body and drop row 0 to get
  // a table without one.
  std::vector<std::pair<std::string, std::string>> files{
      {"/index.html", "<!doctype html><div id=app></div>"},
      {"/assets/index-abc.js", "console.log('多字节 ok')"},
      {"/assets/index-abc.css", "body{}"},
      {"/invite/poster-bg.jpg", std::string("\xff\xd8\xff\xe0 jpeg bytes", 15)},
      {"/assets/blob", std::string("\x89PNG\r\n\x1a\n....", 12)},
  };
  std::vector<std::vector<unsigned char>> packed;
  // Rows point into the buffers owned by packed, so the Fixture has to outlive any use of them.
  // The last value in a row is the unpacked size.
  std::vector<EmbeddedAsset> table;
  Fixture() {
    for (auto& [path, body] : files) packed.push_back(compress(body));
    for (std::size_t i = 0; i < files.size(); ++i)
      table.push_back({files[i].first, packed[i].data(), packed[i].size(), files[i].second.size()});
  }
};

}  // namespace

TEST(Assets, ServesDecompressedFilesByPathKey) {
  Fixture f;
  AssetTable assets(f.table);
  for (const auto& [path, body] : f.files) {
    auto served = assets.serve(path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->body, body) << path;
  }
}

// Even a missing .js gets the index page, with the page's own HTML type and not one taken from the
// requested extension.
TEST(Assets, UnknownPathsAndTheRootAnswerWithIndex) {
  Fixture f;
  AssetTable assets(f.table);
  for (const char* path : {"/", "", "/chat", "/settings?panel=about", "/deep/route/", "/assets/missing.js"}) {
    auto served = assets.serve(path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->body, f.files[0].second) << path;
    EXPECT_EQ(served->mime, "text/html;charset=utf-8") << path;
  }
}

// %2D is a hyphen, so both requests name index-abc.css. The bodies are compared because a failed
// lookup would still return something, the index page.
TEST(Assets, QueryAndPercentEncodingDoNotHideAFile) {
  Fixture f;
  AssetTable assets(f.table);
  EXPECT_EQ(assets.serve("/assets/index-abc.css?v=2")->body, "body{}");
  EXPECT_EQ(assets.serve("/assets/index%2Dabc.css")->body, "body{}");
}

TEST(Assets, WithoutIndexNothingIsServedForUnknownPaths) {
  Fixture f;
  AssetTable assets(std::span(f.table).subspan(1));
  EXPECT_FALSE(assets.serve("/chat"));
  EXPECT_TRUE(assets.serve("/assets/index-abc.js"));
}

// The bad row is the index itself, so there is no other page to fall back on.
TEST(Assets, CorruptDataIsNotServed) {
  const unsigned char junk[] = {1, 2, 3, 4};
  EmbeddedAsset bad{"/index.html", junk, sizeof junk, 10};
  AssetTable assets(std::span(&bad, 1));
  EXPECT_FALSE(assets.serve("/index.html"));
}

// Empty contents show that a known extension decides alone, in either case; a missing or unknown
// one leaves it to the content. Strings with explicit lengths can hold zero bytes, as the RIFF row
// does: without the 16 it would stop after "RIFF".
TEST(Assets, MimeFromExtensionThenContent) {
  struct Case {
    const char* path;
    std::string content;
    const char* mime;
  } cases[] = {
      {"/index.html", "", "text/html;charset=utf-8"},
      {"/assets/a.JS", "", "text/javascript;charset=utf-8"},
      {"/assets/a.css", "", "text/css;charset=utf-8"},
      {"/assets/a.svg", "", "image/svg+xml"},
      {"/assets/a.woff2", "", "font/woff2"},
      {"/invite/poster-bg.jpg", "", "image/jpeg"},
      {"/assets/logo.webp", "", "image/webp"},
      {"/assets/noext", std::string("\x89PNG\r\n\x1a\nxx", 10), "image/png"},
      {"/assets/noext", std::string("\xff\xd8\xff\xdb", 4), "image/jpeg"},
      {"/assets/noext", "GIF89a...", "image/gif"},
      {"/assets/noext", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"/assets/noext", "  <!DOCTYPE html><html>", "text/html;charset=utf-8"},
      {"/assets/noext", "<?xml version='1.0'?><svg/>", "image/svg+xml"},
      {"/assets/noext", "plain words", "text/plain;charset=utf-8"},
      {"/assets/noext", std::string("\x01\x02\x03", 3), "application/octet-stream"},
      {"/assets/file.unknownext", "{\"a\":1}", "application/json;charset=utf-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(qel::host::mime_type(c.path, c.content), c.mime) << c.path;
}

TEST(Assets, TheBuiltFrontEndIsEmbedded) {
  if (qel::host::kDevServerBuild) GTEST_SKIP() << "a development build loads the page from the dev server";
  AssetTable assets(qel::host::embedded_assets());
  ASSERT_GT(assets.size(), 1u);
  auto index = assets.serve("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->body.find("<div id=\"app\"></div>"), std::string::npos);
}
