// The system's description in the shape the Windows side reports:
// "<system> <major.minor> x64 , Build: <release>".
#include "platform/sysinfo.h"

#include <sys/utsname.h>

#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace brevlin::platform {

std::u16string windowsVersionText() {
  struct utsname u;
  if (uname(&u) != 0) return u"Unix ? x32 , Build: 0";
  const std::string release = u.release;
  // major.minor: the release up to the second dot or the first non-digit after it.
  size_t end = release.find('.');
  if (end != std::string::npos) {
    end = release.find_first_not_of("0123456789", end + 1);
    if (end == std::string::npos) end = release.size();
  } else {
    end = release.size();
  }
  const std::string machine = u.machine;
  const bool wide = machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" ||
                    machine == "ppc64" || machine == "s390x" || machine == "riscv64" ||
                    machine.find("64") != std::string::npos;
  // No service pack text on this side: the field stays empty.
  const std::string text = std::string(u.sysname) + " " + release.substr(0, end) + " " +
                           (wide ? "x64 " : "x32 ") + ", Build: " + release;
  return fromAnsi(text);
}

}  // namespace brevlin::platform
