// Digests and the signature check of update packages. The system's own
// implementations do the work: the C library of the build's crypto package
// natively, the Windows cryptography API in the Windows program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brevlin::updater {

enum class DigestKind { Md5, Sha256 };

class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  // False when the system cannot provide the digest.
  bool ok() const;
  void add(const void* data, size_t n);
  // Writes 16 (MD5) or 32 (SHA-256) bytes; false on failure.
  bool finish(uint8_t* out);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Checks an ECDSA P-256 signature (r and s, 32 bytes each, big-endian) over
// a SHA-256 digest with the public point (x, y).
bool verifyP256(const uint8_t hash[32], const uint8_t signature[64], const uint8_t keyX[32],
                const uint8_t keyY[32]);

}  // namespace brevlin::updater
