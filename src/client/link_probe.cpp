#include "client/link_probe.h"

#include "download/http_probe.h"

namespace brevlin {

bool linkLeadsToFile(const std::u16string& link, const std::atomic<int32_t>* abortFlag,
                     platform::StopSignal* wake) {
  HttpRedirector probe(abortFlag, wake);
  return probe.resolve(link);
}

}  // namespace brevlin
