// MD5 digests (RFC 1321) written as 32 lowercase hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevlin {

// A running digest: start (or construct), add bytes any number of times,
// then finish. After finish the object starts over by itself.
class Md5 {
 public:
  Md5() { start(); }
  void start();
  void add(const void* data, size_t n);
  // The 16 digest bytes in digest order.
  void finish(uint8_t out[16]);
  // The digest as 32 lowercase hexadecimal digits ("%02x" per byte).
  std::string finishHex();

 private:
  void blocks(const uint8_t* p, size_t count);

  uint32_t state_[4];
  uint64_t length_;  // bytes added so far
  uint8_t buffer_[64];
  size_t buffered_;
};

// MD5 of raw bytes as 32 lowercase hexadecimal digits.
std::string md5HexBytes(std::string_view bytes);

// MD5 of the ANSI form of a text, as 32 lowercase hexadecimal digits.
std::u16string md5Hex(const std::u16string& text);

// 16 bytes -> 32 lowercase hexadecimal digits.
std::string hexDigits(const uint8_t* bytes, size_t n);

}  // namespace brevlin
