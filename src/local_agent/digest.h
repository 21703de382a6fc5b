#pragma once
// SHA-256 by the platform's own fast code (OpenSSL's, the system's CNG on Windows), which uses
// the processor's SHA instructions: the model check hashes gigabytes at every start.
#include <array>
#include <cstddef>
#include <optional>

namespace qel::local_agent {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  // False once anything failed; the digest is then none.
  bool update(const char* data, std::size_t size);
  using Digest = std::array<unsigned char, 32>;
  std::optional<Digest> finish();

 private:
  void* state_ = nullptr;
  void* algorithm_ = nullptr;
  bool good_ = false;
};

}  // namespace qel::local_agent
