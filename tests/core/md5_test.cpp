#include "core/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace brevlin {
namespace {

struct Vector {
  const char* input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcVectors) {
  for (const auto& v : kRfcVectors) {
    EXPECT_EQ(md5HexBytes(v.input), v.digest) << v.input;
    EXPECT_EQ(md5Hex(std::u16string(v.input, v.input + std::char_traits<char>::length(v.input))),
              std::u16string(v.digest, v.digest + 32));
  }
}

// Feeding the same bytes in pieces of every awkward size gives the same digest:
// the buffering across the 64-byte blocks and the padding at 55/56/63/64.
TEST(Md5, RunningDigestIndependentOfPieceSizes) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += char(i * 31 + 7);
  for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    const std::string whole = md5HexBytes(std::string_view(data).substr(0, length));
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
      Md5 md5;
      for (size_t at = 0; at < length; at += piece) md5.add(data.data() + at, std::min(piece, length - at));
      EXPECT_EQ(md5.finishHex(), whole) << "length " << length << " piece " << piece;
    }
  }
}

TEST(Md5, MillionLettersAndRestartAfterFinish) {
  const std::string block(1000, 'a');
  Md5 md5;
  for (int i = 0; i < 1000; ++i) md5.add(block.data(), block.size());
  EXPECT_EQ(md5.finishHex(), "7707d6ae4e027c70eea2a935c2296f21");
  // finish leaves the object ready for the next digest.
  md5.add("abc", 3);
  EXPECT_EQ(md5.finishHex(), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace brevlin
