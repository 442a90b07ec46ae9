#include "platform/web_mark.h"

namespace brevlin::platform {

bool markDownloaded(const std::u16string&, const std::u16string&) { return true; }

}  // namespace brevlin::platform
