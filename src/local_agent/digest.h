#pragma once
// SHA-256 by the platform's own fast code (OpenSSL's, the system's CNG on Windows), which uses
// the processor's SHA instructions: the model check hashes gigabytes at every start.
#include <cstddef>
#include <optional>
#include <string>

namespace qel::local_agent {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  // False once anything failed; the digest is then none.
  bool update(const char* data, std::size_t size);
  // Lower-case hex.
  std::optional<std::string> finish();

 private:
  void* state_ = nullptr;
  void* algorithm_ = nullptr;
  bool good_ = false;
};

std::string lower_hex(const unsigned char* bytes, std::size_t size);

}  // namespace qel::local_agent
