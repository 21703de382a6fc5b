// libFuzzer target for the model manifest check: any manifest text, checked quickly and fully
// against a small data directory (the fixed model files, one file with a known digest, a symbolic
// link, a folder and a file outside the models folder), ends without a crash, and the full check
// never passes what the quick check refuses.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "local_agent/models.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

struct Sandbox {
  fs::path base = fs::temp_directory_path() / ("qel-manifest-fuzz-" + std::to_string(::getpid()));
  fs::path root = base / "project", data = base / "data";
  Sandbox() {
    fs::remove_all(base);
    for (const char* rel : {"pretrained_models/CosyVoice-300M-SFT/cosyvoice.yaml", "Wav2Lip/checkpoints/wav2lip_gan.pth",
                            "Wav2Lip/face_detection/detection/sfd/s3fd.pth"})
      put(data / "models" / rel, "model");
    put(data / "temp/default_face.jpg", "face");
    put(data / "models/a.bin", "abc");  // sha256 ba7816bf…15ad
    fs::create_directories(data / "models/dir");
    fs::create_symlink("a.bin", data / "models/link.bin");
    put(data / "outside.bin", "abc");
    fs::create_directories(root / "scripts");
  }
  ~Sandbox() { fs::remove_all(base); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox* box = new Sandbox();
  put(box->root / "scripts/desktop_models_manifest.json", std::string(reinterpret_cast<const char*>(data), size));
  const bool quick = qel::local_agent::verify_models(box->root, box->data, false);
  const bool full = qel::local_agent::verify_models(box->root, box->data, true);
  check(!full || quick, "the full check is at least as strict as the quick one");
  return 0;
}
