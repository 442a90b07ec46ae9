// Whether a copied link leads to a file: the shells' clipboard watchers ask
// here, on their own threads, instead of reaching into the download engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/socket.h"

namespace brevlin {

// Follows `link`'s redirects with HEAD requests; true when the answer at
// the end is not a web page. `abortFlag` (may be null) ends it early when
// it becomes non-zero; `wake` (may be null), stopped with it, ends a wait
// on a silent server.
bool linkLeadsToFile(const std::u16string& link, const std::atomic<int32_t>* abortFlag,
                     platform::StopSignal* wake);

}  // namespace brevlin
