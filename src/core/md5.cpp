#include "core/md5.h"

#include <cstring>

#include "core/text.h"
#include "platform/codepage.h"

namespace brevlin {

namespace {

inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Little-endian load; compilers turn it into one move on x86.
inline uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The four round functions of RFC 1321, in the forms that need the fewest
// operations (F and G as selections, I with an explicit NOT).
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);   \
  (a) = rotl((a), (s)) + (b);

}  // namespace

void Md5::start() {
  state_[0] = 0x67452301u;
  state_[1] = 0xefcdab89u;
  state_[2] = 0x98badcfeu;
  state_[3] = 0x10325476u;
  length_ = 0;
  buffered_ = 0;
}

void Md5::blocks(const uint8_t* p, size_t count) {
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (; count > 0; --count, p += 64) {
    const uint32_t x0 = load32(p), x1 = load32(p + 4), x2 = load32(p + 8), x3 = load32(p + 12),
                   x4 = load32(p + 16), x5 = load32(p + 20), x6 = load32(p + 24), x7 = load32(p + 28),
                   x8 = load32(p + 32), x9 = load32(p + 36), x10 = load32(p + 40), x11 = load32(p + 44),
                   x12 = load32(p + 48), x13 = load32(p + 52), x14 = load32(p + 56), x15 = load32(p + 60);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_STEP(MD5_F, a, b, c, d, x0, 0xd76aa478u, 7)
    MD5_STEP(MD5_F, d, a, b, c, x1, 0xe8c7b756u, 12)
    MD5_STEP(MD5_F, c, d, a, b, x2, 0x242070dbu, 17)
    MD5_STEP(MD5_F, b, c, d, a, x3, 0xc1bdceeeu, 22)
    MD5_STEP(MD5_F, a, b, c, d, x4, 0xf57c0fafu, 7)
    MD5_STEP(MD5_F, d, a, b, c, x5, 0x4787c62au, 12)
    MD5_STEP(MD5_F, c, d, a, b, x6, 0xa8304613u, 17)
    MD5_STEP(MD5_F, b, c, d, a, x7, 0xfd469501u, 22)
    MD5_STEP(MD5_F, a, b, c, d, x8, 0x698098d8u, 7)
    MD5_STEP(MD5_F, d, a, b, c, x9, 0x8b44f7afu, 12)
    MD5_STEP(MD5_F, c, d, a, b, x10, 0xffff5bb1u, 17)
    MD5_STEP(MD5_F, b, c, d, a, x11, 0x895cd7beu, 22)
    MD5_STEP(MD5_F, a, b, c, d, x12, 0x6b901122u, 7)
    MD5_STEP(MD5_F, d, a, b, c, x13, 0xfd987193u, 12)
    MD5_STEP(MD5_F, c, d, a, b, x14, 0xa679438eu, 17)
    MD5_STEP(MD5_F, b, c, d, a, x15, 0x49b40821u, 22)

    MD5_STEP(MD5_G, a, b, c, d, x1, 0xf61e2562u, 5)
    MD5_STEP(MD5_G, d, a, b, c, x6, 0xc040b340u, 9)
    MD5_STEP(MD5_G, c, d, a, b, x11, 0x265e5a51u, 14)
    MD5_STEP(MD5_G, b, c, d, a, x0, 0xe9b6c7aau, 20)
    MD5_STEP(MD5_G, a, b, c, d, x5, 0xd62f105du, 5)
    MD5_STEP(MD5_G, d, a, b, c, x10, 0x02441453u, 9)
    MD5_STEP(MD5_G, c, d, a, b, x15, 0xd8a1e681u, 14)
    MD5_STEP(MD5_G, b, c, d, a, x4, 0xe7d3fbc8u, 20)
    MD5_STEP(MD5_G, a, b, c, d, x9, 0x21e1cde6u, 5)
    MD5_STEP(MD5_G, d, a, b, c, x14, 0xc33707d6u, 9)
    MD5_STEP(MD5_G, c, d, a, b, x3, 0xf4d50d87u, 14)
    MD5_STEP(MD5_G, b, c, d, a, x8, 0x455a14edu, 20)
    MD5_STEP(MD5_G, a, b, c, d, x13, 0xa9e3e905u, 5)
    MD5_STEP(MD5_G, d, a, b, c, x2, 0xfcefa3f8u, 9)
    MD5_STEP(MD5_G, c, d, a, b, x7, 0x676f02d9u, 14)
    MD5_STEP(MD5_G, b, c, d, a, x12, 0x8d2a4c8au, 20)

    MD5_STEP(MD5_H, a, b, c, d, x5, 0xfffa3942u, 4)
    MD5_STEP(MD5_H, d, a, b, c, x8, 0x8771f681u, 11)
    MD5_STEP(MD5_H, c, d, a, b, x11, 0x6d9d6122u, 16)
    MD5_STEP(MD5_H, b, c, d, a, x14, 0xfde5380cu, 23)
    MD5_STEP(MD5_H, a, b, c, d, x1, 0xa4beea44u, 4)
    MD5_STEP(MD5_H, d, a, b, c, x4, 0x4bdecfa9u, 11)
    MD5_STEP(MD5_H, c, d, a, b, x7, 0xf6bb4b60u, 16)
    MD5_STEP(MD5_H, b, c, d, a, x10, 0xbebfbc70u, 23)
    MD5_STEP(MD5_H, a, b, c, d, x13, 0x289b7ec6u, 4)
    MD5_STEP(MD5_H, d, a, b, c, x0, 0xeaa127fau, 11)
    MD5_STEP(MD5_H, c, d, a, b, x3, 0xd4ef3085u, 16)
    MD5_STEP(MD5_H, b, c, d, a, x6, 0x04881d05u, 23)
    MD5_STEP(MD5_H, a, b, c, d, x9, 0xd9d4d039u, 4)
    MD5_STEP(MD5_H, d, a, b, c, x12, 0xe6db99e5u, 11)
    MD5_STEP(MD5_H, c, d, a, b, x15, 0x1fa27cf8u, 16)
    MD5_STEP(MD5_H, b, c, d, a, x2, 0xc4ac5665u, 23)

    MD5_STEP(MD5_I, a, b, c, d, x0, 0xf4292244u, 6)
    MD5_STEP(MD5_I, d, a, b, c, x7, 0x432aff97u, 10)
    MD5_STEP(MD5_I, c, d, a, b, x14, 0xab9423a7u, 15)
    MD5_STEP(MD5_I, b, c, d, a, x5, 0xfc93a039u, 21)
    MD5_STEP(MD5_I, a, b, c, d, x12, 0x655b59c3u, 6)
    MD5_STEP(MD5_I, d, a, b, c, x3, 0x8f0ccc92u, 10)
    MD5_STEP(MD5_I, c, d, a, b, x10, 0xffeff47du, 15)
    MD5_STEP(MD5_I, b, c, d, a, x1, 0x85845dd1u, 21)
    MD5_STEP(MD5_I, a, b, c, d, x8, 0x6fa87e4fu, 6)
    MD5_STEP(MD5_I, d, a, b, c, x15, 0xfe2ce6e0u, 10)
    MD5_STEP(MD5_I, c, d, a, b, x6, 0xa3014314u, 15)
    MD5_STEP(MD5_I, b, c, d, a, x13, 0x4e0811a1u, 21)
    MD5_STEP(MD5_I, a, b, c, d, x4, 0xf7537e82u, 6)
    MD5_STEP(MD5_I, d, a, b, c, x11, 0xbd3af235u, 10)
    MD5_STEP(MD5_I, c, d, a, b, x2, 0x2ad7d2bbu, 15)
    MD5_STEP(MD5_I, b, c, d, a, x9, 0xeb86d391u, 21)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state_[0] = a;
  state_[1] = b;
  state_[2] = c;
  state_[3] = d;
}

void Md5::add(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  length_ += n;
  if (buffered_ > 0) {
    const size_t take = n < 64 - buffered_ ? n : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ < 64) return;
    blocks(buffer_, 1);
    buffered_ = 0;
  }
  if (n >= 64) {
    blocks(p, n / 64);
    p += n & ~size_t(63);
    n &= 63;
  }
  if (n > 0) {
    std::memcpy(buffer_, p, n);
    buffered_ = n;
  }
}

void Md5::finish(uint8_t out[16]) {
  const uint64_t bits = length_ * 8;
  uint8_t pad[72] = {0x80};
  const size_t padLen = (buffered_ < 56 ? 56 : 120) - buffered_;
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (8 * i));
  add(pad, padLen);
  add(len, 8);
  for (int i = 0; i < 4; ++i) store32(out + 4 * i, state_[i]);
  start();
}

std::string Md5::finishHex() {
  uint8_t digest[16];
  finish(digest);
  return hexDigits(digest, 16);
}

std::string hexDigits(const uint8_t* bytes, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return out;
}

std::string md5HexBytes(std::string_view bytes) {
  Md5 md5;
  md5.add(bytes.data(), bytes.size());
  return md5.finishHex();
}

std::u16string md5Hex(const std::u16string& text) { return fromLatin1(md5HexBytes(platform::toAnsi(text))); }

}  // namespace brevlin
