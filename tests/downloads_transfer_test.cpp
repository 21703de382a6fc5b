/*
 * Runs the image downloads against the fixture's URLs, where the path picks how the answer
 * behaves: whole, chunked, redirected, stalled, cut off or slow. The tests cover three ways to
 * take a body: saving to a chosen path, saving into the downloads folder under a derived name, and
 * returning it as a data URL. Most are tables of cases that compare the result or error text, the
 * files left on disk and the messages on a recording channel. The last test reads a transfer
 * directly, chunk by chunk.
 */
#include "downloads_transfer_test.h"

#include <sodium.h>

#include <set>

#include "support/recording_channel.h"

using namespace qel;
using namespace qel::downloads;
using namespace qel::test::transfers;
using qel::test::RecordingChannel;

// A known length gives a percentage, while a chunked body has neither total nor percentage. An
// empty body has a total of 0 but a null percentage, as there is nothing to divide by.
TEST_F(Transfers, SavedBodiesAndTheirProgress) {
  struct Case {
    std::string path, body, first, last;
  } cases[] = {
      {"/photo", kPhoto, progress(0, "300000", "0", "downloading"),
       progress(300'000, "300000", "100", "finished")},
      {"/chunked", "012345678901234567890123456789", progress(0, "null", "null", "downloading"),
       progress(30, "null", "null", "finished")},
      {"/empty", "", progress(0, "0", "null", "downloading"), progress(0, "0", "null", "finished")},
      {"/moved", kPhoto, progress(0, "300000", "0", "downloading"), progress(300'000, "300000", "100", "finished")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto channel = std::make_shared<RecordingChannel>();
    // The same target serves every case, so each one after the first also replaces the file the
    // previous case saved.
    auto target = dir_ / "nested" / "out.bin";
    // The blanks around the path must be trimmed: the returned path is compared with the bare one.
    auto r = download_image_to_path(url(c.path), "  " + target.string() + "\t", channel);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, target.string());
    EXPECT_EQ(read_file(target), c.body);

    auto m = channel->messages();
    // At least "starting", the report at zero bytes and "finished"; the chunks come between the
    // last two.
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0], kStarting);
    EXPECT_EQ(m[1], c.first);
    EXPECT_EQ(m.back(), c.last);
    if (c.body.empty()) {
      EXPECT_EQ(m.size(), 3u);
    }
    // one message per chunk, `received` never going back, `total` and `percent` as in the first
    const Json total = Json::parse(c.first)["total"];
    std::uint64_t last = 0;
    // Skips the two opening messages and the closing one, each compared in full above.
    for (std::size_t i = 2; i + 1 < m.size(); ++i) {
      auto j = Json::parse(m[i]);
      auto received = j["received"].get<std::uint64_t>();
      EXPECT_EQ(j["stage"], "downloading");
      EXPECT_GT(received, last);
      EXPECT_EQ(j["total"], total);
      // Whole percents, rounded down: 100,000 of 300,000 bytes is 33.
      EXPECT_EQ(j["percent"], total.is_null() ? Json(nullptr) : Json(received * 100 / total.get<std::uint64_t>()));
      last = received;
    }
    if (!c.body.empty()) {
      // The last chunk's message already reports the full size, before "finished" repeats it.
      EXPECT_EQ(last, c.body.size());
    }
  }
}

// Each failure must leave the folder exactly as it was, whether it strikes before the request,
// while connecting, in mid-body or when the file is created.
TEST_F(Transfers, FailuresLeaveNoFile) {
  auto target = (dir_ / "out.png").string();
  // A folder where the file should go and, below, a file where a folder should go: one makes
  // creating the output fail, the other creating its parent.
  fs::create_directories(dir_ / "taken.png");
  qel::test::write_text(dir_ / "plain", "x");
  // The second value limits the wait for data, the third the whole transfer. With 1 s and 60 s it
  // is the wait that ends a silent body; the "/trickle" row shortens the overall limit instead, as
  // its data keeps coming.
  TransferLimits quick{15s, 1s, 60s};
  struct Case {
    std::string url, save_path, error;
    TransferLimits limits;
    // False for the rows refused over their save path before any message is sent.
    bool starts = true;  // whether "starting" went out
  } cases[] = {
      {url("/missing"), target, "图片请求失败: 404", {}},
      {url("/drop"), target, "下载图片失败: ", {}},
      {url("/stall"), target, "图片下载超时，请检查网络后重试", quick},
      {url("/late"), target, "图片下载超时，请检查网络后重试", quick},
      {url("/trickle"), target, "图片下载超时，请检查网络后重试", {15s, 1s, 1500ms}},
      {"http://127.0.0.1:1/x.png", target, "下载图片失败: ", {}},
      {"file:///etc/hostname", target, "下载图片失败: ", {}},
      {url("/photo"), (dir_ / "taken.png").string(), "创建图片文件失败: " + errno_text(EISDIR), {}},
      {url("/photo"), (dir_ / "plain" / "x.png").string(), "创建保存目录失败: ", {}, false},
      {url("/photo"), " \t ", "保存路径不能为空", {}, false},
      // Cut at the NUL, these would save /photo into out.png.
      {url("/photo") + std::string("\0.gif", 5), target, "下载图片失败: URL using bad/illegal format or missing URL", {}},
      {url("/photo"), target + std::string("\0.bak", 5), "创建图片文件失败: " + errno_text(EINVAL), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " -> " + c.save_path);
    auto channel = std::make_shared<RecordingChannel>();
    auto r = download_image_to_path(c.url, c.save_path, channel, c.limits);
    ASSERT_FALSE(r);
    // An expected text ending in ": " is only a prefix: the detail after it comes from the system
    // or the transfer library and varies, so it just has to be there.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(r.error().starts_with(c.error) && r.error().size() > c.error.size()) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(target));
    // Lists the whole folder, so a leftover temporary file under another name is caught too.
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"plain", "taken.png"}));
    auto m = channel->messages();
    if (c.starts) {
      ASSERT_FALSE(m.empty());
      EXPECT_EQ(m[0], kStarting);
      // The channel may have seen progress, but never a success.
      EXPECT_EQ(m.back().find("finished"), std::string::npos);
    } else {
      EXPECT_TRUE(m.empty());
    }
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.png"));
}

// Saving over an existing file: only a whole body replaces it, and no temporary file stays behind.
TEST_F(Transfers, SaveAsReplacesAFileOnlyWithAWholeBody) {
  auto dir = dir_ / "save-as";
  auto keep = dir / "keep.png";
  struct Case {
    std::string path;
    bool replaced;
  } cases[] = {{"/drop", false}, {"/missing", false}, {"/stall-video", false}, {"/photo", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Written anew for each case, so that every one starts from the old content.
    qel::test::write_text(keep, "old bytes");
    // No channel is given: progress is optional. The 1 s wait is what ends the stalled video, long
    // before the overall 60 s.
    auto r = download_image_to_path(url(c.path), keep.string(), nullptr, {15s, 1s, 60s});
    EXPECT_EQ(bool(r), c.replaced);
    EXPECT_EQ(read_file(keep), c.replaced ? kPhoto : "old bytes");
    // The replaced file must stand alone, which a temporary file beside it would spoil.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"keep.png"});
  }
}

TEST_F(Transfers, ReadLimitIsTheWaitForTheNextData) {
  // 8 bytes over about 2.4 s, never more than 300 ms apart: slower than the 1 s read limit overall, still fine
  auto target = dir_ / "slow.png";
  // A wait counted from the start instead of from the last data would give up after 1 s, with only
  // part of the body received.
  auto r = download_image_to_path(url("/trickle"), target.string(), nullptr, {15s, 1s, 60s});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(target), "xxxxxxxx");
}

TEST_F(Transfers, VideoRunsPastTheOverallLimitWhileDataArrives) {
  // about 2.4 s against an overall limit of 1.5 s, which still cuts the same trickle as an image
  const TransferLimits limits{15s, 1s, 1500ms};
  auto video = dir_ / "slow.mp4";
  // Both ways of saving are tried with the same limits, since each has to lift the overall limit
  // for a video.
  auto r = download_image_to_path(url("/trickle-video"), video.string(), nullptr, limits);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(video), "vvvvvvvv");
  auto into_downloads = download_image_to_downloads(downloads_, url("/trickle-video"), "clip.mp4", nullptr, limits);
  ASSERT_TRUE(into_downloads) << into_downloads.error();
  EXPECT_EQ(read_file(path_from_utf8(*into_downloads)), "vvvvvvvv");

  // the read limit still holds
  auto stalled = download_image_to_path(url("/stall-video"), (dir_ / "stalled.mp4").string(), nullptr, limits);
  ASSERT_FALSE(stalled);
  // Without an overall limit, this wait is all that ends a video that stops arriving.
  EXPECT_EQ(stalled.error(), "图片下载超时，请检查网络后重试");
  EXPECT_FALSE(fs::exists(dir_ / "stalled.mp4"));
}

// The order of the rows matters: the two "/photo" rows ask for the same name, and the second gets
// "-1" only because the first has already saved its file. A missing name and an empty one both
// fall back to the URL's last component, without query or fragment.
TEST_F(Transfers, IntoDownloadsNamedFromTheAnswer) {
  struct Case {
    std::string path;
    std::optional<std::string> filename;
    std::string saved;
  } cases[] = {
      {"/typed/params?x=1", std::nullopt, "params.png"},
      {"/typed/raw", std::nullopt, "raw.png"},  // a Content-Type with non-ASCII bytes is not used
      {"/typed/none#x", "my:pic?", "my_pic_.png"},
      {"/photo", "海报", "海报.png"},
      {"/photo", "海报", "海报-1.png"},
      {"/moved", std::nullopt, "moved.png"},
      {"/chunked?x=1", "", "chunked.gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto channel = std::make_shared<RecordingChannel>();
    auto r = download_image_to_downloads(downloads_, url(c.path), c.filename, channel);
    ASSERT_TRUE(r) << r.error();
    // The answer is the path as UTF-8 text, so it is turned back into a path before the file is
    // looked up.
    EXPECT_EQ(*r, path_text(*downloads_.downloads / path_from_utf8(c.saved)));
    EXPECT_TRUE(fs::exists(path_from_utf8(*r)));
    auto m = channel->messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_NE(m[0].find("\"received\":0,"), std::string::npos);
    EXPECT_NE(m[0].find("\"stage\":\"downloading\""), std::string::npos);  // no "starting" here
    EXPECT_NE(m.back().find("\"stage\":\"finished\""), std::string::npos);
  }
}

TEST_F(Transfers, IntoDownloadsFailures) {
  auto channel = std::make_shared<RecordingChannel>();
  auto r = download_image_to_downloads(downloads_, url("/missing"), "x.png", channel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "图片请求失败: 404");
  // The request failed before any body came, and this way of saving sends no "starting", so the
  // channel stays silent.
  EXPECT_TRUE(channel->messages().empty());
  EXPECT_TRUE(files_in_downloads().empty());  // the folder is made, no file in it

  qel::test::write_text(dir_ / "file", "x");
  shell::FixedPaths blocked;
  // Below a regular file no folder can be made, whatever the user's rights.
  blocked.downloads = dir_ / "file" / "Downloads";
  auto b = download_image_to_downloads(blocked, url("/photo"), std::nullopt, channel);
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().starts_with("创建下载目录失败: ")) << b.error();
}

// Eight downloads want "same.png" at once. Each body carries its own number, so a file overwritten
// or shared by two threads shows up as a wrong body or a repeated path.
TEST_F(Transfers, SimultaneousDownloadsOfOneNameKeepEveryBody) {
  std::vector<std::thread> threads;
  // Starts out as failures, so a slot its thread never filled fails the test. Each thread writes
  // only its own slot, which needs no lock.
  std::vector<Result<std::string>> results(8, fail("not run"));
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      results[i] = download_image_to_downloads(downloads_, url("/race/" + std::to_string(i)), "same.png", nullptr);
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error();
    paths.insert(*results[i]);
    EXPECT_EQ(read_file(path_from_utf8(*results[i])), "body of " + std::to_string(i));
  }
  // A set drops duplicates, so eight entries mean eight different files.
  EXPECT_EQ(paths.size(), 8u);
}

// The folder the system reports wins, then USERPROFILE, then HOMEDRIVE and HOMEPATH joined. The
// drive alone is not enough: without HOMEPATH the lookup fails.
TEST(DownloadsDir, FallsBackThroughTheEnvironment) {
  struct Case {
    std::optional<fs::path> reported;
    const char *profile, *drive, *home;
    std::string result;
  } cases[] = {
      {"/x/Downloads", "/p", "C:", "\\u", "/x/Downloads"},
      {std::nullopt, "/p", "C:", "\\u", "/p/Downloads"},
      {std::nullopt, nullptr, "C:", "/u", "C:/u/Downloads"},
      {std::nullopt, nullptr, "C:", nullptr, "无法定位下载目录"},
      {std::nullopt, nullptr, nullptr, nullptr, "无法定位下载目录"},
  };
  for (const auto& c : cases) {
    shell::FixedPaths paths;
    paths.downloads = c.reported;
    // Made anew in each round, and before the call, so the lookup sees only this row's values.
    qel::test::ScopedEnv profile("USERPROFILE", c.profile), drive("HOMEDRIVE", c.drive), home("HOMEPATH", c.home);
    auto r = downloads_dir(paths);
    // Compared as paths: Windows joins with a backslash.
    if (r) {
      EXPECT_TRUE(*r == fs::path(c.result)) << path_text(*r);
    } else {
      EXPECT_EQ(r.error(), c.result);
    }
  }
}

// The body "hello" comes back as "aGVsbG8=" behind its media type, which is JPEG when the answer
// has no usable one. Blanks around the URL are dropped, and one made only of blanks, the wide
// U+3000 included, counts as empty.
TEST_F(Transfers, DataUrls) {
  struct Case {
    std::string url, result;
  } cases[] = {
      {url("/typed/params"), "data:image/png;base64,aGVsbG8="},
      {"  " + url("/typed/none") + " ", "data:image/jpeg;base64,aGVsbG8="},
      {url("/typed/raw"), "data:image/jpeg;base64,aGVsbG8="},
      {url("/empty"), "data:image/png;base64,"},
      {url("/missing"), "图片请求失败: 404"},
      {" \u3000 ", "图片地址不能为空"},
  };
  for (const auto& c : cases) {
    auto r = fetch_image_as_data_url(c.url);
    // One column serves both outcomes: a success starts with "data:", which none of the error
    // texts does.
    EXPECT_EQ(r ? *r : r.error(), c.result) << c.url;
  }
  // The cap, at it and one past it, with the length declared and not; a declared length past it
  // is refused at once (the silent body would run into the read limit).
  const std::string cap = std::to_string(kDataUrlLimit), past = std::to_string(kDataUrlLimit + 1);
  const std::string too_large = "图片过大: 超过 10 MB";
  struct Sized {
    std::string path;
    bool taken;
  } sized[] = {{"/sized/" + cap, true},
               {"/sized/" + cap + "/chunked", true},
               {"/sized/" + past, false},
               {"/sized/" + past + "/chunked", false},
               {"/sized/" + past + "/silent", false}};
  for (const auto& c : sized) {
    auto r = fetch_image_as_data_url(url(c.path), {15s, 1s, 60s});
    if (c.taken) {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      // Base64 turns every 3 bytes begun into 4 characters: for 5 bytes, (5 + 2) / 3 * 4 = 8. The
      // length thus shows that a body exactly at the cap came through uncut.
      EXPECT_EQ(r->size(), std::string("data:image/png;base64,").size() + (kDataUrlLimit + 2) / 3 * 4) << c.path;
    } else {
      EXPECT_EQ(r ? "a data URL" : r.error(), too_large) << c.path;
    }
  }

  auto large = fetch_image_as_data_url(url("/large"));
  ASSERT_TRUE(large);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(large->starts_with(prefix));
  std::string text = large->substr(prefix.size());
  // An upper bound: padding stands for up to two bytes that don't exist, so the string is cut to n
  // after decoding.
  std::string decoded(text.size() / 4 * 3, '\0');
  std::size_t n = 0;
  // With no end pointer, a character outside the alphabet anywhere in the text makes the call
  // fail.
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), text.data(),
                              text.size(), nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  decoded.resize(n);
  // A plain truth check with the size as its message, because EXPECT_EQ would print both large
  // bodies on failure.
  EXPECT_TRUE(decoded == kLarge) << decoded.size();
}

// Taken slowly chunk by chunk, a fast body is held back by the transfer and still arrives whole.
TEST_F(Transfers, ABodyReadSlowlyArrivesWholeAndInOrder) {
  auto transfer = HttpTransfer::create({});
  ASSERT_TRUE(transfer);
  // send returns an error if there is one, so an empty result means the request went through.
  ASSERT_FALSE((*transfer)->send(url("/large")));
  std::string body;
  for (;;) {
    BodyRead read = (*transfer)->next_chunk();
    // Checked on each read, since a failed one would never reach End and the loop would go on.
    ASSERT_NE(read.kind, BodyRead::Failed) << read.error.description;
    if (read.kind == BodyRead::End) break;
    body += read.data;
    // Makes the reader slower than the sender, so that data piles up on the transfer's side; a
    // chunk lost or swapped there would change the body compared below.
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(body == kLarge) << body.size();
}
