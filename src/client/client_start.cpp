#include "client/client_start.h"

#include <string>

#include "core/identity.h"
#include "core/routines.h"
#include "platform/registry.h"

namespace brevlin {

bool ensureInstallationIdentity() {
  using platform::RegResult;
  std::u16string stored;
  const RegResult r = platform::regReadString(platform::Hive::LocalMachine, kIdentityKey, kIdentityValue,
                                              stored, kIdentityBufferBytes);
  if (r == RegResult::Ok) return !stored.empty();
  // A value of another type or length is the installer's business: leave it.
  if (r != RegResult::Missing && r != RegResult::KeyFailed) return false;
  std::u16string guid;
  if (!newGuidHex(guid)) return false;
  const std::u16string reversed(guid.rbegin(), guid.rend());
  return platform::regWriteString(platform::Hive::LocalMachine, kIdentityKey, kIdentityValue, reversed) ==
         RegResult::Ok;
}

}  // namespace brevlin
