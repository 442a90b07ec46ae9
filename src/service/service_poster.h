// One form POST to one service endpoint: the answer text and a dump of the
// exchange for the diagnostics. Every service request of the program goes
// through it; a poster lives for one request and is never shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace brevlin {

namespace platform {
class StopSignal;
}

class ServicePoster {
 public:
  explicit ServicePoster(std::u16string url) : url_(std::move(url)) {}

  // Sends the form (units above 255 make the body empty) with a fresh HTTP
  // client. On a complete exchange the answer is every body line joined with
  // "," whatever the HTTP status was, and the result is true. Otherwise the
  // answer is left as it was. Null answer: nothing is sent, false.
  bool post(const std::u16string& form, std::u16string* answer);

  // "(" server address ")" CR LF, then each header line and each body line
  // followed by CR LF; one such block per post.
  const std::u16string& dump() const { return dump_; }
  const std::u16string& url() const { return url_; }
  // The HTTP client's result code of the last post (0: complete).
  int lastResult() const { return lastResult_; }

  // `flag` (may be null) stops the post once it becomes non-zero: between
  // two reads, and so within a moment of a peer that trickles its answer.
  // `wake` (may be null), stopped with the flag, also ends a wait for the
  // connection or for a silent peer at once.
  void setAbortFlag(const std::atomic<int32_t>* flag, platform::StopSignal* wake = nullptr) {
    abort_ = flag;
    wake_ = wake;
  }

  // 0 keeps the HTTP client's own time limits.
  void setTimeouts(uint32_t connectMs, uint32_t receiveMs) {
    connectMs_ = connectMs;
    receiveMs_ = receiveMs;
  }

 private:
  std::u16string url_;
  std::u16string dump_;
  int lastResult_ = 0;
  uint32_t connectMs_ = 0;
  uint32_t receiveMs_ = 0;
  const std::atomic<int32_t>* abort_ = nullptr;
  platform::StopSignal* wake_ = nullptr;
};

}  // namespace brevlin
