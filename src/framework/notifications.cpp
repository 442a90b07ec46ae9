#include "framework/notifications.h"

#include <algorithm>

namespace brevlin {

namespace {

// User interface thread only; no lock.
std::vector<Poster*>& registry() {
  static std::vector<Poster*> posters;
  return posters;
}

void registerPoster(Poster* poster) {
  auto& list = registry();
  if (std::find(list.begin(), list.end(), poster) == list.end()) list.push_back(poster);
}

}  // namespace

Poster::Poster() { registerPoster(this); }

Poster::Poster(const Poster&) { registerPoster(this); }

Poster::~Poster() {
  auto& list = registry();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Poster::receive(const Notification&) {}

void broadcast(const Notification& notification) {
  auto& list = registry();
  const size_t count = list.size();
  // The count is read once; the index check keeps a receiver that removes a
  // poster during the broadcast from sending us past the end.
  for (size_t i = 0; i < count && i < list.size(); ++i) list[i]->receive(notification);
}

void broadcastCode(int32_t code) {
  Notification n;
  n.code = code;
  broadcast(n);
}

const std::vector<Poster*>& registeredPosters() { return registry(); }

}  // namespace brevlin
