// The configuration file loader on arbitrary bytes. Whatever lines the
// loader accepts must save and load back to the same map; a file that fails
// its check leaves the store empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  brevlin::ConfigStore store;
  if (!store.loadFromBytes(bytes) && !store.entries().empty()) __builtin_trap();

  // The lines without the check: every entry the loader makes is storable.
  store.parseBytes(bytes);
  for (const auto& entry : store.entries()) {
    int32_t i = 0;
    uint32_t u = 0;
    store.getInt(entry.first, i);
    store.getUInt(entry.first, u);
  }
  std::string saved;
  if (!store.serialize(saved)) __builtin_trap();
  brevlin::ConfigStore again;
  if (!again.loadFromBytes(saved) || again.entries() != store.entries()) __builtin_trap();
  return 0;
}
