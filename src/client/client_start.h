// The start-up pieces that differ from the Windows client: there is no
// installer, so the first start creates the installation identity itself.
#pragma once

namespace brevlin {

// The installation identity "BootMS" in the registry stand-in: read when
// present, otherwise written once (a random GUID-based text, stored with its
// characters reversed as the installer does). False when an unusable value
// is there or nothing can be written.
bool ensureInstallationIdentity();

}  // namespace brevlin
