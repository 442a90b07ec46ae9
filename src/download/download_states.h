// The states of a download, as one table: for every state code its name,
// the class of its command, the status text it shows, how long a timed
// state shows it, and what follows when its command has ended. The factory,
// the transitions (DownloadNetwork::nextState) and the trace all read it.
// Also the short commands of the machine: giving the finished file its
// name, deleting the temporary file before removal, the final state of a
// finished download, and the timed waits.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "download/download_command.h"

namespace brevlin {

// What follows a state when its command has ended.
enum class DownloadFollow : uint8_t {
  // Result 1: `next`. Any other result: the state that result enters.
  OnSuccess,
  // Whatever the result: `next` while "attempts" allows one more try (the
  // retry count goes up), else `otherwise` (the count starts again).
  Retry,
  // Whatever the result: `next`.
  Always,
  // Result 1: `next` when a download slot is free, else `otherwise`. Any
  // other result as for OnSuccess.
  WithSlot,
};

// Targets of `next` and `otherwise` that are not one state code.
inline constexpr int32_t kNextRemove = 0;       // no command: the item leaves on the next tick
inline constexpr int32_t kNextResolve = -1;     // 4, 6 or 5, as the link is
inline constexpr int32_t kNextPause = -2;       // paused by the engine: state 12
inline constexpr int32_t kNextRetransfer = -3;  // 7, or 6 for a service link by identifier

// What a state's end does besides choosing the next state.
enum DownloadEffect : uint8_t {
  kEffectNone = 0,
  kEffectClearsAttempts = 1,       // success: the retry count starts again
  kEffectDropsPremiumCode = 2,     // success: the download goes on free
  kEffectSingleThreadNoRetry = 4,  // a download on one connection is not retried
};

// The delay of a timed state that the "timeout" setting gives (the
// factory's argument).
inline constexpr uint32_t kDelayFromSetting = 0xFFFFFFFFu;

struct DownloadStateRow;
using DownloadStateMaker = HttpCommandBase* (*)(const DownloadStateRow& row, int32_t argument,
                                                DownloadRecord* record);

struct DownloadStateRow {
  int32_t code;
  const char16_t* name;  // in the trace
  DownloadStateMaker make;
  int32_t textId;        // the status text while the state is current
  int32_t plainTextId;   // the same for a plain URL, which never speaks of the service
  uint32_t delayMs;      // a timed state's time; 0 for a state that works or waits for ever
  int32_t expiryResult;  // a timed state's result when its time is up
  DownloadFollow follow;
  int32_t next;
  int32_t otherwise;
  uint8_t effects;
  // The failure result that leads into this state from any state that ends
  // with it (0: none). A result that enters no state enters 17.
  int32_t enteredOn;
};

// Every state, in code order.
std::span<const DownloadStateRow> downloadStates();
// The row of a code; null for a code that is no download state.
const DownloadStateRow* downloadStateRow(int32_t code);
// The state that a failure result enters.
int32_t stateEnteredBy(int32_t result);

// Creates the command of the state's row (null for a code without one),
// binds it with the code and the context references and returns it unowned
// until installed. `argument` is the "timeout" delay in milliseconds.
HttpCommandBase* DownloadStateFactory(int32_t code, int32_t argument, ServiceAccount* account,
                                      FtpServerList* output, DownloadRecord* record);

// State 20: shows its status until the manager hands the item a free slot.
// It never ends by itself: a slot that becomes free goes to the first
// waiting item at once (DownloadNetwork::startWaiting), so asking again
// after a delay would only cost time.
class HttpWaitSlot : public HttpCommandBase {
 public:
  explicit HttpWaitSlot(int32_t textId) : statusTextId(textId) {}
  bool runsOnThread() override { return false; }
  void run() override;

 private:
  int32_t statusTextId;
  bool shown_ = false;
};

// State 8: moves the temporary file to the target; when that fails, to the
// folder + time token + the name's extension. 1, or 4 when neither worked.
class HttpDownloadFinish : public DownloadCommand {
 public:
  bool runsOnThread() override { return true; }
  void run() override;
  int32_t statusTextId = 328;
  // Milliseconds waited before the rename. On Windows a scanner may still
  // hold the just-closed file; elsewhere the transfer closed it and nothing
  // else has it open.
#ifdef _WIN32
  uint32_t settleMs = 500;
#else
  uint32_t settleMs = 0;
#endif
};

// State 11: deletes the temporary file (a missing one is no error); 1.
class HttpDownloadStop : public DownloadCommand {
 public:
  bool runsOnThread() override { return true; }
  void run() override;
  int32_t statusTextId = 315;
};

// State 27: shows the finished download; never ends.
class HttpReady : public DownloadCommand {
 public:
  bool runsOnThread() override { return false; }
  void run() override;
  int32_t statusTextId = 331;

 private:
  bool shown_ = false;
};

// The service's commands of the factory (link resolution, codes 4 and 6;
// the upload group's codes 1 and 2); null for any other code.
HttpCommandBase* makeServiceState(int32_t code);

// The extension of a file name: the text after its last ".", or nothing.
std::u16string fileExtension(const std::u16string& name);

}  // namespace brevlin
