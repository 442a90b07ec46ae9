// Digests and the signature check with the system's libcrypto.
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "updater/digest.h"

namespace brevlin::updater {

struct Digest::State {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
};

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  state_->ok =
      state_->ctx &&
      EVP_DigestInit_ex(state_->ctx, kind == DigestKind::Md5 ? EVP_md5() : EVP_sha256(), nullptr) == 1;
}

Digest::~Digest() { EVP_MD_CTX_free(state_->ctx); }

bool Digest::ok() const { return state_->ok; }

void Digest::add(const void* data, size_t n) {
  if (state_->ok && n > 0) state_->ok = EVP_DigestUpdate(state_->ctx, data, n) == 1;
}

bool Digest::finish(uint8_t* out) {
  unsigned int n = 0;
  if (!state_->ok) return false;
  state_->ok = false;  // finished: no more input
  return EVP_DigestFinal_ex(state_->ctx, out, &n) == 1;
}

bool verifyP256(const uint8_t hash[32], const uint8_t signature[64], const uint8_t keyX[32],
                const uint8_t keyY[32]) {
  unsigned char point[65];
  point[0] = 0x04;  // uncompressed
  for (int i = 0; i < 32; ++i) {
    point[1 + i] = keyX[i];
    point[33 + i] = keyY[i];
  }
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
      OSSL_PARAM_construct_end(),
  };
  bool ok = false;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* build = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  if (build && EVP_PKEY_fromdata_init(build) == 1 &&
      EVP_PKEY_fromdata(build, &key, EVP_PKEY_PUBLIC_KEY, params) == 1) {
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(signature, 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature + 32, 32, nullptr);
    if (sig && r && s && ECDSA_SIG_set0(sig, r, s) == 1) {
      r = s = nullptr;  // owned by sig now
      unsigned char* der = nullptr;
      const int derSize = i2d_ECDSA_SIG(sig, &der);
      EVP_PKEY_CTX* verify = EVP_PKEY_CTX_new(key, nullptr);
      ok = derSize > 0 && verify && EVP_PKEY_verify_init(verify) == 1 &&
           EVP_PKEY_CTX_set_signature_md(verify, EVP_sha256()) == 1 &&
           EVP_PKEY_verify(verify, der, static_cast<size_t>(derSize), hash, 32) == 1;
      EVP_PKEY_CTX_free(verify);
      OPENSSL_free(der);
    }
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
  }
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(build);
  return ok;
}

}  // namespace brevlin::updater
