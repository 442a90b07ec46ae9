// Digests and the signature check with the Windows cryptography API (BCrypt).
#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "updater/digest.h"

namespace brevlin::updater {

namespace {
bool succeeded(NTSTATUS s) { return s >= 0; }
}  // namespace

struct Digest::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  const wchar_t* name = kind == DigestKind::Md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
  state_->ok = succeeded(BCryptOpenAlgorithmProvider(&state_->alg, name, nullptr, 0)) &&
               succeeded(BCryptCreateHash(state_->alg, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Digest::~Digest() {
  if (state_->hash) BCryptDestroyHash(state_->hash);
  if (state_->alg) BCryptCloseAlgorithmProvider(state_->alg, 0);
}

bool Digest::ok() const { return state_->ok; }

void Digest::add(const void* data, size_t n) {
  const auto* p = static_cast<const UCHAR*>(data);
  while (state_->ok && n > 0) {
    const ULONG chunk = static_cast<ULONG>(n > (1u << 30) ? (1u << 30) : n);
    state_->ok = succeeded(BCryptHashData(state_->hash, const_cast<UCHAR*>(p), chunk, 0));
    p += chunk;
    n -= chunk;
  }
}

bool Digest::finish(uint8_t* out) {
  if (!state_->ok) return false;
  state_->ok = false;
  DWORD length = 0;
  ULONG got = 0;
  if (!succeeded(BCryptGetProperty(state_->hash, BCRYPT_HASH_LENGTH, reinterpret_cast<UCHAR*>(&length),
                                   sizeof length, &got, 0))) {
    return false;
  }
  return succeeded(BCryptFinishHash(state_->hash, out, length, 0));
}

bool verifyP256(const uint8_t hash[32], const uint8_t signature[64], const uint8_t keyX[32],
                const uint8_t keyY[32]) {
  struct {
    BCRYPT_ECCKEY_BLOB header;
    UCHAR xy[64];
  } blob{};
  blob.header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  blob.header.cbKey = 32;
  std::memcpy(blob.xy, keyX, 32);
  std::memcpy(blob.xy + 32, keyY, 32);
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  bool ok = false;
  if (succeeded(BCryptOpenAlgorithmProvider(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) &&
      succeeded(BCryptImportKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key,
                                    reinterpret_cast<UCHAR*>(&blob), sizeof blob, 0))) {
    UCHAR h[32];
    UCHAR s[64];
    std::memcpy(h, hash, 32);
    std::memcpy(s, signature, 64);
    ok = BCryptVerifySignature(key, nullptr, h, sizeof h, s, sizeof s, 0) == 0;
  }
  if (key) BCryptDestroyKey(key);
  if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  return ok;
}

}  // namespace brevlin::updater
