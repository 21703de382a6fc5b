#pragma once
// The model check's fixture: a resource root with its manifest and a data folder holding the
// fixed files, shared by the platform-neutral rows and the POSIX downloader rows.
#include <gtest/gtest.h>

#include "local_agent/layout.h"
#include "local_agent/models.h"
#include "support/temp_dir.h"

namespace qel::local_agent::test_models {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

constexpr const char* kHelloSha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";  // "hello"
constexpr const char* kFixed[] = {"models/pretrained_models/CosyVoice-300M-SFT/cosyvoice.yaml",
                                  "models/Wav2Lip/checkpoints/wav2lip_gan.pth",
                                  "models/Wav2Lip/face_detection/detection/sfd/s3fd.pth", "temp/default_face.jpg"};

class ModelsTest : public ::testing::Test {
 protected:
  ModelsTest() {
    for (const char* rel : kFixed) write_text(data_ / rel, "x");
  }
  void manifest(const Json& m) { write_text(root_ / "scripts/desktop_models_manifest.json", m.dump()); }
  bool quick() { return verify_models(root_, data_, false); }
  bool full() { return verify_models(root_, data_, true); }
  TempDir tmp_;
  fs::path root_ = tmp_ / "root", data_ = tmp_ / "data", models_ = data_ / "models";
};

}  // namespace qel::local_agent::test_models
