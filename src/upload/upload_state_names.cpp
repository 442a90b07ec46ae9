#include "upload/upload_network.h"

namespace brevlin {

std::u16string groupStateName(int32_t state) {
  switch (state) {
    case kGroupIdle: return u"idle";
    case kGroupConnecting: return u"connecting";
    case kGroupConnected: return u"connected";
    case kGroupClosing: return u"closing";
    case kGroupRetrying: return u"retrying";
    case kGroupRefused: return u"refused";
    case kGroupBadAnswer: return u"bad-answer";
    default: return {};
  }
}

}  // namespace brevlin
