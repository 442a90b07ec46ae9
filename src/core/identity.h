// The installation identity: the installer's identifier "BootMS" from the
// registry (stored with its characters reversed) and its MD5. The client
// sends aid to the service; uid stays in the configuration to recognise a
// configuration that was copied from another installation.
#pragma once

#include <string>

namespace brevlin {

class ConfigStore;

struct InstallationIdentity {
  std::u16string aid;  // the installer's identifier
  std::u16string uid;  // md5Hex(aid)
};

// Where the installer writes the identifier (HKEY_LOCAL_MACHINE).
inline constexpr char16_t kIdentityKey[] = u"System\\Software\\Config";
inline constexpr char16_t kIdentityValue[] = u"BootMS";
// The value is read with a buffer of this many bytes (63 characters).
inline constexpr unsigned kIdentityBufferBytes = 128;

// aid and uid from the stored (reversed) text; false when it is empty.
bool identityFromStoredText(const std::u16string& stored, InstallationIdentity& out);

// Reads the registry value; false when it is missing, not a string, too
// long for the buffer, or empty.
bool readInstallationIdentity(InstallationIdentity& out);

// Puts the identity into the configuration. A stored "uid" that differs from
// both uid and aid marks a configuration of another installation: its
// personal data (queues, accounts, premium code history, feedback sender)
// is removed first; settings stay.
void applyInstallationIdentity(ConfigStore& store, const InstallationIdentity& identity);

// Both steps: false (and the store untouched) when the registry has no
// identity, which is a fatal start-up error.
bool establishInstallationIdentity(ConfigStore& store, InstallationIdentity& out);

}  // namespace brevlin
