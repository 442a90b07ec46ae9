#include "download/download_network.h"

namespace brevlin {

std::u16string downloadStateName(int32_t state) {
  switch (state) {
    case kStateResolveLink: return u"resolve-link";
    case kStateProbe: return u"probe";
    case kStateResolveId: return u"resolve-id";
    case kStateTransfer: return u"transfer";
    case kStateFinish: return u"finish";
    case kStateTransferFailed: return u"transfer-failed";
    case kStateNoAnswer: return u"no-answer";
    case kStateDelete: return u"delete";
    case kStatePaused: return u"paused";
    case kStateResuming: return u"resuming";
    case kStateCodeRefused: return u"code-refused";
    case kStateLinkRefused: return u"link-refused";
    case kStateNoPoints: return u"no-points";
    case kStateUnexpected: return u"unexpected";
    case kStateMissing: return u"missing";
    case kStateNoRule: return u"no-rule";
    case kStateWaitSlot: return u"wait-slot";
    case kStateRetryPause: return u"retry-pause";
    case kStateTimeout: return u"timeout";
    case kStateLongTimeout: return u"long-timeout";
    case kStateNoServers: return u"no-servers";
    case kStateCannotSize: return u"cannot-size";
    case kStateCannotOpen: return u"cannot-open";
    case kStateReady: return u"ready";
    case kStateCodeDropped: return u"code-dropped";
    case kStateLimit: return u"limit";
    case kStateOldVersion: return u"old-version";
    case kStateBanned: return u"banned";
    case kStateNoRanges: return u"no-ranges";
    case kStateNoRoom: return u"no-room";
    case kStateFirstBytes: return u"first-bytes-missing";
    default: return {};
  }
}

}  // namespace brevlin
