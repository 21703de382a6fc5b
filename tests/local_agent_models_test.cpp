/*
 * Tests the check that decides whether the models on disk are complete, and the status file that
 * reports on their download. The model tests write a manifest and files into the fixture's
 * folders, then ask for both the quick and the full verdict. Quick looks at presence, kind and
 * size; full also compares digests and insists on a usable manifest. The status tests write or
 * plant a file and read it back, expecting bad content to fall back to defaults instead of
 * failing.
 */
#include "local_agent/models.h"

#include "common/files.h"
#include "local_agent_models_test.h"

namespace qel::local_agent {
namespace {

using namespace test_models;

TEST_F(ModelsTest, EntryCheck) {
  write_text(models_ / "a.bin", "hello");
  // This file and the ones around it exist on purpose: a row that names one of them and is refused
  // is refused for its name, not because the file is missing.
  write_text(models_ / "a..bin", "hello");
  write_text(models_ / "C:a.bin", "hello");
  write_text(models_ / "empty.bin", "");
  // "jello" is as long as "hello", so the size check lets it through and only the digest tells
  // them apart: quick says yes, full says no.
  write_text(models_ / "other.bin", "jello");
  fs::create_directories(models_ / "dir");
  std::error_code no_links;  // Wine makes no symbolic links; the row then meets a missing file
  fs::create_symlink(models_ / "a.bin", models_ / "link.bin", no_links);
  // Digests may be written in either case and with spaces around them, which the second row
  // checks.
  std::string upper = kHelloSha;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // A size that is not a non-negative whole number is treated as not given, so those rows pass. A
  // size that is given and differs fails even the quick check. The row with a NUL keeps the
  // character inside the string; cut off there, the name would be that of the existing a.bin.
  struct Case {
    const char* name;
    Json entry;
    bool quick, full;
  } cases[] = {
      {"size and digest", {{"dest", "a.bin"}, {"size", 5}, {"sha256", kHelloSha}}, true, true},
      {"spaces, upper-case digest", {{"dest", " a.bin\t"}, {"sha256", " " + upper + " "}}, true, true},
      {"no size, no digest", {{"dest", "a.bin"}}, true, true},
      {"parent step", {{"dest", "sub/../a.bin"}}, false, false},
      {"two dots inside a name", {{"dest", "a..bin"}}, false, false},
      {"absolute", {{"dest", (models_ / "a.bin").string()}}, false, false},
      {"root", {{"dest", "\\a.bin"}}, false, false},
      {"drive", {{"dest", "C:a.bin"}}, false, false},
      {"NUL after an existing file's name", {{"dest", std::string("a.bin\0.part", 10)}}, false, false},
      {"empty dest", {{"dest", "  "}}, false, false},
      {"dest not text", {{"dest", 5}}, false, false},
      {"zero length", {{"dest", "empty.bin"}, {"size", 0}}, false, false},
      {"size 1.5 is no size", {{"dest", "a.bin"}, {"size", 1.5}}, true, true},
      {"size \"100\" is no size", {{"dest", "a.bin"}, {"size", "100"}}, true, true},
      {"negative size is no size", {{"dest", "a.bin"}, {"size", -5}}, true, true},
      {"other length", {{"dest", "a.bin"}, {"size", 6}, {"sha256", kHelloSha}}, false, false},
      {"right length, wrong content", {{"dest", "other.bin"}, {"size", 5}, {"sha256", kHelloSha}}, true, false},
      {"missing file", {{"dest", "none.bin"}}, false, false},
      {"directory", {{"dest", "dir"}}, false, false},
      {"symbolic link", {{"dest", "link.bin"}}, false, false},
      {"entry not an object", Json("a.bin"), false, false},
  };
  for (const auto& c : cases) {
    manifest({{"files", Json::array({c.entry})}});
    EXPECT_EQ(quick(), c.quick) << c.name;
    EXPECT_EQ(full(), c.full) << c.name;
  }
}

// With a manifest that is missing or unusable, quick relies on the fixed files alone and says yes,
// while full says no. A readable manifest with an empty list fails both.
TEST_F(ModelsTest, ManifestShapes) {
  struct Case {
    const char* name;
    std::optional<std::string> manifest;  // none: no file
    bool quick, full;
  } cases[] = {
      {"missing", std::nullopt, true, false},
      {"not JSON", "{files", true, false},
      {"no files", R"({"assets": []})", true, false},
      {"files not an array", R"({"files": {}})", true, false},
      {"empty files", R"({"files": []})", false, false},
      // Nested a million levels deep with a member after it, parsing overflowed the stack.
      {"nested too deeply", R"({"files":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + R"(,"assets":[]})",
       true, false},
  };
  for (const auto& c : cases) {
    // Removing a file that is not there is no error, so this also works before the first manifest
    // has been written.
    fs::remove(root_ / "scripts/desktop_models_manifest.json");
    if (c.manifest) write_text(root_ / "scripts/desktop_models_manifest.json", *c.manifest);
    EXPECT_EQ(quick(), c.quick) << c.name;
    EXPECT_EQ(full(), c.full) << c.name;
  }
  // The manifest of the last row is still in place, and quick said yes to it, so the missing
  // picture alone causes the no.
  fs::remove(data_ / "temp/default_face.jpg");  // without a fixed file even quick mode says no
  EXPECT_FALSE(quick());
}

TEST_F(ModelsTest, FixedFilesAreRequiredAndMayNotBeDirectories) {
  write_text(models_ / "a.bin", "hello");
  manifest({{"files", {{{"dest", "a.bin"}, {"sha256", kHelloSha}}}}});
  // Sets the baseline: if this did not hold, the refusals in the loop would prove nothing.
  ASSERT_TRUE(full());
  for (const char* rel : kFixed) {
    fs::remove(data_ / rel);
    EXPECT_FALSE(quick()) << rel;
    fs::create_directories(data_ / rel);
    EXPECT_FALSE(full()) << rel;
    // Removes the empty directory and puts the file back, so that each round starts with the other
    // fixed files intact and tests one path alone.
    fs::remove(data_ / rel);
    write_text(data_ / rel, "x");
  }
}

// A file's dest starts at the models folder, an asset's at the data folder above it. An optional
// asset can neither be missing nor wrong in a way that matters, but only the JSON value true makes
// it optional.
TEST_F(ModelsTest, AssetsAreRelativeToTheDataDirectoryAndMayBeOptional) {
  write_text(models_ / "a.bin", "hello");
  write_text(data_ / "assets/face.png", "hello");
  write_text(data_ / "assets/wrong.png", "jello");
  Json file = {{"dest", "a.bin"}};
  struct Case {
    const char* name;
    Json asset;
    bool quick, full;
  } cases[] = {
      {"present", {{"dest", "assets/face.png"}, {"sha256", kHelloSha}}, true, true},
      {"missing", {{"dest", "assets/none.png"}}, false, false},
      {"missing, optional", {{"dest", "assets/none.png"}, {"optional", true}}, true, true},
      {"wrong content", {{"dest", "assets/wrong.png"}, {"sha256", kHelloSha}}, true, false},
      {"wrong content, optional", {{"dest", "assets/wrong.png"}, {"sha256", kHelloSha}, {"optional", true}}, true,
       true},
      {"optional as text is not optional", {{"dest", "assets/none.png"}, {"optional", "true"}}, false, false},
  };
  for (const auto& c : cases) {
    manifest({{"files", {file}}, {"assets", {c.asset}}});
    EXPECT_EQ(quick(), c.quick) << c.name;
    EXPECT_EQ(full(), c.full) << c.name;
  }
  // An asset list that is not an array counts as no assets, whereas "files" of the wrong type
  // fails the full check.
  manifest({{"files", {file}}, {"assets", "not a list"}});
  EXPECT_TRUE(full());
}

TEST_F(ModelsTest, FullCheckOverManyFilesFailsOnAnyOneOfThem) {
  Json files = Json::array();
  for (int i = 0; i < 24; ++i) {
    std::string name = "part" + std::to_string(i) + ".bin";
    write_text(models_ / name, "hello");
    files.push_back({{"dest", name}, {"size", 5}, {"sha256", kHelloSha}});
  }
  manifest({{"files", files}});
  EXPECT_TRUE(full());
  // The first, one in the middle and the last, so that a verdict taken from only part of the list
  // would show.
  for (int bad : {0, 13, 23}) {
    std::string name = "part" + std::to_string(bad) + ".bin";
    write_text(models_ / name, "jello");
    EXPECT_FALSE(full()) << bad;
    // Repaired before the next round, which keeps exactly one file wrong at a time.
    write_text(models_ / name, "hello");
  }
}

TEST(BootstrapStatusTest, WrittenCompactInItsMemberOrder) {
  TempDir tmp;
  fs::path data = tmp / "new/data";  // created by the writer
  write_bootstrap_status(data, "ready", 100, "模型已就绪");
  // The text is compared byte for byte, so spacing and member order count. The folder goes through
  // Json to get the same escaping as in the file, which matters where its path has backslashes.
  EXPECT_EQ(read_text(data / kStatusFileName),
            R"({"phase":"ready","progress":100,"message":"模型已就绪","currentFile":"","error":"","modelsReady":false,"dataDir":)" +
                Json(path_text(data)).dump() + "}");
  auto s = read_bootstrap_status(data);
  EXPECT_EQ(s.phase, "ready");
  EXPECT_EQ(s.progress, 100);
  EXPECT_EQ(s.message, "模型已就绪");
  EXPECT_FALSE(s.models_ready);  // false even when ready
}

TEST(BootstrapStatusTest, QuotesBackslashesAndControlCharactersStayValidJson) {
  TempDir tmp;
  // Windows allows no quotes in a name; its separators are backslashes.
  fs::path data = tmp / "dir 'q' x";
  write_bootstrap_status(data, "idle", 0, "say \"hi\" \\ done");
  std::string text = read_text(data / kStatusFileName);
  // In the file each quote has a backslash before it and the backslash itself is doubled; the raw
  // string shows those bytes as they stand.
  EXPECT_NE(text.find(R"("message":"say \"hi\" \\ done")"), std::string::npos) << text;
  EXPECT_EQ(Json::parse(text)["dataDir"], path_text(data));

  // JSON forbids raw control characters inside strings, so the newline, the tab and the byte 1
  // must be escaped on writing and come back unchanged on reading.
  for (std::string message : {std::string("line one\nline two"), std::string("tab\tand\x01 end")}) {
    write_bootstrap_status(data, "idle", 0, message);
    ASSERT_TRUE(Json::accept(read_text(data / kStatusFileName))) << message;
    EXPECT_EQ(read_bootstrap_status(data).message, message);
  }
}

// Each member is judged alone: one of the wrong type takes its default. Progress must be a whole
// number and is capped, 150 becoming 100. The largest 64-bit unsigned value also gives 100;
// squeezed into a signed type first, it would turn negative and be lost.
TEST(BootstrapStatusTest, ReadRules) {
  TempDir tmp;
  struct Case {
    std::optional<std::string> content;
    BootstrapStatus expected;
  } cases[] = {
      {R"({"phase":"downloading_models","progress":42,"message":"m","currentFile":"f","error":"e","modelsReady":true})",
       {"downloading_models", 42, "m", "f", "e", true}},
      {R"({"progress":150})", {"", 100, "", "", "", false}},
      {R"({"progress":-3})", {}},
      {R"({"progress":1.5})", {}},
      {R"({"progress":"50"})", {}},
      {R"({"phase":3,"message":null,"currentFile":[],"error":{},"modelsReady":"true"})", {}},
      {R"({"progress":18446744073709551615})", {"", 100, "", "", "", false}},
      {"[1,2]", {}},
      {"not json", {}},
      // Nested a million levels deep with a member after it, parsing overflowed the stack.
      {R"({"error":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + R"(,"phase":"ready"})", {}},
      {"", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // Clears the previous row's file, so the row without content really meets a missing one.
    fs::remove(tmp / kStatusFileName);
    if (c.content) write_text(tmp / kStatusFileName, *c.content);
    EXPECT_EQ(read_bootstrap_status(tmp.path()).to_json(), c.expected.to_json()) << c.content.value_or("(none)");
  }
}

// The expected order is not alphabetical, so the Json type has to keep members in the order they
// were inserted.
TEST(BootstrapStatusTest, JsonKeysInOrder) {
  BootstrapStatus s{"failed", 7, "m", "f", "e", true};
  EXPECT_EQ(s.to_json().dump(),
            R"({"phase":"failed","progress":7,"message":"m","currentFile":"f","error":"e","modelsReady":true})");
}

}  // namespace
}  // namespace qel::local_agent
