#include "client/client_updates.h"

#include "client/client_core.h"

namespace brevlin {

struct ClientUpdates::State {};

ClientUpdates::ClientUpdates(ClientCore& core) : core_(core), state_(std::make_unique<State>()) {}
ClientUpdates::~ClientUpdates() = default;

UpdateNotice ClientUpdates::beginCheck(bool automatic) {
  (void)automatic;
  return {};
}
bool ClientUpdates::checkEnded() { return true; }
UpdateNotice ClientUpdates::checkFinished(bool popup) {
  (void)popup;
  return {};
}
bool ClientUpdates::minuteTick() { return false; }
bool ClientUpdates::beginDownload() { return false; }
bool ClientUpdates::downloadEnded() { return true; }
bool ClientUpdates::packageReady() { return false; }
bool ClientUpdates::startUpdater() { return false; }
std::u16string ClientUpdates::packagePath() const { return {}; }

}  // namespace brevlin
