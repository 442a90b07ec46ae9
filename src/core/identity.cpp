#include "core/identity.h"

#include <algorithm>

#include "core/config_store.h"
#include "core/md5.h"
#include "platform/registry.h"

namespace brevlin {

bool identityFromStoredText(const std::u16string& stored, InstallationIdentity& out) {
  if (stored.empty()) return false;
  out.aid.assign(stored.rbegin(), stored.rend());
  out.uid = md5Hex(out.aid);
  return true;
}

bool readInstallationIdentity(InstallationIdentity& out) {
  std::u16string stored;
  if (platform::regReadString(platform::Hive::LocalMachine, kIdentityKey, kIdentityValue, stored,
                              kIdentityBufferBytes) != platform::RegResult::Ok) {
    return false;
  }
  return identityFromStoredText(stored, out);
}

void applyInstallationIdentity(ConfigStore& store, const InstallationIdentity& identity) {
  std::u16string storedUid;
  if (store.getText(u"uid", storedUid) && storedUid != identity.uid && storedUid != identity.aid)
    removePersonalData(store);
  store.setText(u"uid", identity.uid);
  store.setText(u"aid", identity.aid);
}

bool establishInstallationIdentity(ConfigStore& store, InstallationIdentity& out) {
  if (!readInstallationIdentity(out)) return false;
  applyInstallationIdentity(store, out);
  return true;
}

}  // namespace brevlin
