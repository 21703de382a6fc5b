// Rows only Windows has: backslashes and drive letters in the manifest, Chinese names.
#include <gtest/gtest.h>

#include "common/files.h"
#include "local_agent/layout.h"
#include "local_agent/models.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;

// Each row rewrites the manifest with a single file entry and verifies again, so the outcome
// depends on how that row's dest is read.
TEST(WindowsModelsTest, BackslashesAndChineseNamesInsideDrivesAndRootsOutside) {
  test::TempDir tmp;
  const fs::path root = tmp / "root", data = tmp / path_from_utf8("张三\\数据");
  for (const char* rel : {"models\\pretrained_models\\CosyVoice-300M-SFT\\cosyvoice.yaml",
                          "models\\Wav2Lip\\checkpoints\\wav2lip_gan.pth",
                          "models\\Wav2Lip\\face_detection\\detection\\sfd\\s3fd.pth", "temp\\default_face.jpg"})
    test::write_text(data / rel, "x");
  // Both files hold the five bytes that the manifest's size and SHA-256 describe, so a row
  // expected to fail can fail on its path alone.
  test::write_text(data / "models\\sub\\a.bin", "hello");
  test::write_text(data / path_from_utf8("models\\模型\\a.bin"), "hello");
  const std::string hello = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
  // In the root-relative row substr(2) cuts off the drive: "C:\t\data" becomes "\t\data", which
  // has a root but no drive. The row with ".." leads back to the same existing file and is still
  // expected to be refused.
  struct Case {
    const char* name;
    std::string dest;
    bool ok;
  } cases[] = {
      {"backslash inside", "sub\\a.bin", true},
      {"slash inside", "sub/a.bin", true},
      {"Chinese name", "模型\\a.bin", true},
      {"drive and backslash", path_text(data / "models\\sub\\a.bin"), false},
      {"drive-relative", "C:sub\\a.bin", false},
      // Joined to the models folder, both would name the real file (the temporary folder is on C:).
      {"root-relative", path_text(data / "models\\sub\\a.bin").substr(2), false},
      {"parent by backslash", "sub\\..\\sub\\a.bin", false},
  };
  for (const auto& c : cases) {
    Json manifest{{"files", {{{"dest", c.dest}, {"size", 5}, {"sha256", hello}}}}};
    test::write_text(root / "scripts\\desktop_models_manifest.json", manifest.dump());
    EXPECT_EQ(verify_models(root, data, true), c.ok) << c.name;
  }
}

}  // namespace
}  // namespace qel::local_agent
