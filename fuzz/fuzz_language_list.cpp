// The language list reader and the string-table reader of the language
// libraries, on arbitrary bytes. The first byte picks what the rest is:
//   0: a scrambled list file as it lies on disk;
//   1: the entry area of a list, framed with a correct length and digest
//      (random bytes would never pass the digest, so the entry parser
//      behind it is reached this way);
//   2: a library file, asked for a few strings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/language_list.h"
#include "core/md5.h"
#include "core/resources.h"

using namespace brevlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  uint8_t key[5];
  languageListKey(key);
  std::vector<LanguageEntry> entries;
  switch (data[0] % 3) {
    case 0: parseLanguageList(rest, key, entries); break;
    case 1: {
      std::string list;
      const uint32_t n = static_cast<uint32_t>(rest.size());
      for (int i = 0; i < 4; ++i) list.push_back(static_cast<char>(n >> (8 * i)));
      list.append(rest);
      list += md5HexBytes(rest);
      list.push_back('\0');
      scrambleLanguageList(list, key);
      if (parseLanguageList(list, key, entries) && entries.empty()) __builtin_trap();
      break;
    }
    default: {
      for (unsigned id : {0u, 100u, 128u, 143u, 600u, 65535u}) {
        std::string_view block;
        std::u16string text;
        if (findPeResource(rest, kStringTableType, stringBlockId(id), block)) {
          if (block.data() < rest.data() || block.data() + block.size() > rest.data() + rest.size())
            __builtin_trap();
          stringFromBlock(block, id % 16, text);
        }
      }
      break;
    }
  }
  return 0;
}
