#include "upload/upload_network.h"

namespace brevlin {

std::u16string uploadStateName(int32_t state) {
  switch (state) {
    case kUpWaitConnection: return u"wait-connection";
    case kUpDigest: return u"digest";
    case kUpSelectServer: return u"select-server";
    case kUpResetServer: return u"reset-server";
    case kUpFileCheck: return u"file-check";
    case kUpConnect: return u"connect";
    case kUpClearChanged: return u"clear-changed";
    case kUpTransfer: return u"transfer";
    case kUpRegister: return u"register";
    case kUpClearHeld: return u"clear-held";
    case kUpClearCancelled: return u"clear-cancelled";
    case kUpClearExhausted: return u"clear-exhausted";
    case kUpQueued: return u"queued";
    case kUpPaused: return u"paused";
    case kUpRestart: return u"restart";
    case kUpTimeout: return u"timeout";
    case kUpShowHeld: return u"show-held";
    case kUpShowUnreadable: return u"show-unreadable";
    case kUpShowNoServer: return u"show-no-server";
    case kUpShowEmpty: return u"show-empty";
    case kUpShowChanged: return u"show-changed";
    case kUpTerminate: return u"terminate";
    default: return {};
  }
}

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
