// Reading stored scrambled values: any text either reads back or is left as
// it is, and whatever reads back scrambles and reads back again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/scramble.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = brevlin::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string out;
  if (!brevlin::unscramble(text, out)) {
    if (out != text) __builtin_trap();
    return 0;
  }
  if (!out.empty() && out.size() <= 24) {
    std::u16string back;
    if (!brevlin::unscramble(brevlin::scramble(out), back) || back != out) __builtin_trap();
  }
  return 0;
}
