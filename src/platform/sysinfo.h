// Facts about the running system.
#pragma once

#include <string>

namespace brevlin::platform {

// Windows: the extended version information read into the shape the client
// reports (edition, x32/x64, service pack, build). POSIX: a text of the same
// shape, for example "Linux 6.1 x64 , Build: 6.1.0-18".
std::u16string windowsVersionText();

}  // namespace brevlin::platform
