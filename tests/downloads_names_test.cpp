#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <set>
#include <thread>

#include "common/files.h"
#include "common/time.h"
#include "downloads/file_names.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace qel;
using namespace qel::downloads;
using qel::test::TempDir;
using qel::test::write_text;

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(SanitizeFileName, Cases) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"photo.png", "photo.png"},
      {"a:b?", "a_b_"},
      {"\"*/:<>?\\|", "_________"},
      {std::string("a\x01\x1f\x7f", 4) + "b", "a___b"},
      {"x\xC2\x85y\xC2\x9F", "x_y_"},           // C1 controls count as characters, not bytes
      {"\xC2\xA0 ..name.. \xE3\x80\x80", "name"},  // Unicode white space, dots, white space again
      {" . . ", ""},
      {"x. .", "x"},  // removing the dots uncovers a space, removing that a dot
      {"..", ""},
      {"\x01.", "_"},  // replaced before the dots are removed
      {repeat("a", 200), repeat("a", 180)},
      // 255 bytes of UTF-8 at most, cut between characters
      {repeat("字", 200), repeat("字", 85)},
      {repeat("a", 1) + repeat("字", 85), repeat("a", 1) + repeat("字", 84)},
      {repeat("字", 84) + " 字字", repeat("字", 84)},
      // a cut that lands on a dot or a space does not leave it at the end
      {repeat("a", 179) + ".txt", repeat("a", 179)},
      {repeat("a", 178) + " .b", repeat("a", 178)},
      {"bad\xFFname", "bad\xEF\xBF\xBDname"},
      {"海报 2024.png", "海报 2024.png"},
      // a drive letter and backslashes are no folder here
      {"C:\\Users\\me\\a.png", "C__Users_me_a.png"},
      {"name. ", "name"},
      {"name .", "name"},
      // Windows opens a device for these, whatever the case or extension
      {"CON", "_CON"},
      {"NUL.txt", "_NUL.txt"},
      {"com1.tar.gz", "_com1.tar.gz"},
      {"Lpt9 .png", "_Lpt9 .png"},
      {"CON.", "_CON"},
      {"console", "console"},
      {"com0", "com0"},
      {"nul-1.txt", "nul-1.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(ImageFileName, Cases) {
  struct Case {
    std::optional<std::string> proposed;
    std::string url, content_type, out;
  } cases[] = {
      // proposed name of only dots and spaces: the URL's last component, else "qel-image"
      {" .. . ", "https://h/p/photo.JPG?x=1", "", "photo.JPG"},
      {" .. . ", "https://h/p/..", "", "qel-image.png"},
      {std::nullopt, "", "", "qel-image.png"},
      {"a:b?", "https://h/x", "image/webp", "a_b_.webp"},
      {std::nullopt, "https://h/img/cover?sig=a.jpg", "image/png; charset=binary", "cover.png"},
      {std::nullopt, "https://h/img/cover?sig=a.jpg", "", "cover.png"},
      {std::nullopt, "https://h/img/cover#top.gif", "", "cover.png"},
      {std::nullopt, "https://h/img/dir//?q", "", "dir.png"},
      {std::nullopt, "https://h/a\\b\\c", "", "c.png"},
      {"", "https://h/x/y", "", "y.png"},
      {"海报", "https://h/x/y", "IMAGE/JPEG", "海报.jpg"},
      {"", "https://h/x/aux", "", "_aux.png"},
      {"", "C:\\Users\\me\\照片.webp", "", "照片.webp"},
      {"poster", "https://h/x", "image/jpg", "poster.jpg"},
      {"poster", "https://h/x", "image/avif", "poster.avif"},
      {"poster", "https://h/x", "text/plain", "poster.png"},
      // no usable content type: the URL's extension
      {"poster", "https://h/x/pic.JPEG?a", "", "poster.jpg"},
      {"poster", "https://h/x/pic.GIF/", "", "poster.gif"},
      {"poster", "https://h/x/pic.bmp", "", "poster.png"},
      {"poster", "https://h/x/.webp", "", "poster.png"},
      {"clip.mp4", "https://h/x", "image/png", "clip.mp4"},
      // the base gives way so that the name with its extension fits in 255 bytes
      {repeat("图", 84), "https://h/x", "image/png", repeat("图", 83) + ".png"},
      {repeat("图", 83), "https://h/x", "image/webp", repeat("图", 83) + ".webp"},
      {repeat("图", 200) + ".png", "https://h/x", "", repeat("图", 83) + ".png"},
      {std::nullopt, "https://h/" + repeat("图", 90), "image/avif", repeat("图", 83) + ".avif"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(image_file_name(c.proposed, c.url, c.content_type), c.out)
        << c.proposed.value_or("(none)") << " " << c.url << " " << c.content_type;
}

TEST(UniquePath, ClaimsTheFirstFreeName) {
  TempDir dir;
  set_clock_for_tests([] { return std::int64_t{1700000000}; });
  const std::string full = repeat("图", 83) + ".webp";  // 254 bytes
  for (std::string name : {"a.png", "a-1.png", "notes", "z.png", full.c_str()}) write_text(dir / path_from_utf8(name), "old");
  for (int n = 1; n <= 999; ++n) write_text(dir / ("z-" + std::to_string(n) + ".png"), "old");
  struct Case {
    std::string name, claimed;
  } cases[] = {
      {"a.png", "a-2.png"},
      {"a.png", "a-3.png"},  // the previous claim holds its name
      {"notes", "notes-1"},
      {"free.png", "free.png"},
      {"z.png", "z-1700000000.png"},
      {full, repeat("图", 82) + "-1.webp"},  // the stem gives way to the suffix
  };
  for (const auto& c : cases) {
    auto file = unique_path(dir.path(), c.name);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->path(), dir / path_from_utf8(c.claimed));
    ASSERT_TRUE(file->close_and_keep());
    EXPECT_TRUE(fs::exists(dir / path_from_utf8(c.claimed)));
  }
  // Even the last resort is never a file someone already has.
  auto again = unique_path(dir.path(), "z.png");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "创建图片文件失败: " + errno_text(EEXIST));
  EXPECT_EQ(read_file(dir / "a.png"), "old");
  EXPECT_EQ(read_file(dir / "z-999.png"), "old");
  set_clock_for_tests({});
}

TEST(UniquePath, SimultaneousClaimsOfOneNameAllKeepTheirBytes) {
  TempDir dir;
  constexpr int kWriters = 16;
  std::barrier start(kWriters);
  std::vector<std::string> claimed(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto file = unique_path(dir.path(), "same.png");
      if (!file) return;
      claimed[i] = file->path().string();
      (void)file->write("writer " + std::to_string(i));
      (void)file->close_and_keep();
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(claimed.begin(), claimed.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters));
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(read_file(claimed[i]), "writer " + std::to_string(i)) << claimed[i];
}

TEST(OutputFile, RemovedUnlessKept) {
  TempDir dir;
  auto path = dir / "partial.bin";
  {
    auto file = OutputFile::create_replacing(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("half"));
    // written beside the target, which appears only when kept
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::is_empty(dir.path()));
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  auto into_dir = OutputFile::create_replacing(dir.path());
  ASSERT_FALSE(into_dir);
  EXPECT_EQ(into_dir.error(), "创建图片文件失败: " + errno_text(EISDIR));
  EXPECT_TRUE(fs::is_directory(dir.path()));  // a failed create removes nothing
}

TEST(OutputFile, KeptReplacesAnExistingFile) {
  TempDir dir;
  auto path = dir / path_from_utf8("海报.png");
  write_text(path, "old");
  auto file = OutputFile::create_replacing(path);
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->write("new bytes"));
  EXPECT_EQ(read_file(path), "old");
  ASSERT_TRUE(file->close_and_keep());
  EXPECT_EQ(read_file(path), "new bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
