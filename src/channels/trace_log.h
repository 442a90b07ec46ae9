// The developer trace: one line for every state change of a download, an
// upload file and an upload group, with the result that caused it and what
// the failure said (an HTTP status, an FTP reply, the service's answer).
// Off by default; switched on by the "trace" setting or the command line.
// It writes one file in the configuration folder, bounded in size, and masks
// every secret as the work statistics log does.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/lock.h"

namespace brevlin {

// Whose state changed.
enum class TraceOwner { Download, UploadFile, UploadGroup };

struct StateChange {
  TraceOwner owner = TraceOwner::Download;
  std::u16string key;        // the download's link, the file's path, the account key
  int32_t from = 0;          // state before; 0 with none
  int32_t to = 0;            // state after; 0 with none (removed)
  int32_t result = 0;        // the finished state's result; 0 for a user command
  std::u16string resultName; // the result's name, empty when none
  std::u16string detail;     // what the failure said, empty when nothing failed
};

// Whether a trace is being written (cheap; any thread).
bool tracing();
// Writes the line of a state change when tracing; any thread.
void traceStateChange(const StateChange& change);
// Any other line (start, settings), when tracing.
void traceLine(std::u16string_view text);

// The trace file. While open, it is the process-wide target of the calls
// above.
class TraceLog {
 public:
  static constexpr char16_t kFileName[] = u"trace.log";
  static constexpr uint64_t kDefaultLimit = 1u << 20;

  TraceLog() = default;
  ~TraceLog();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // Opens (appends to) `folder`/trace.log and becomes the target. When the
  // file grows past `limitBytes` it keeps its newer half.
  bool open(const std::u16string& folder, uint64_t limitBytes = kDefaultLimit);
  void close();
  bool isOpen() const;
  std::u16string path() const { return path_; }

  // One line, masked, with the local time in front.
  void write(std::u16string_view text);

 private:
  void shrinkLocked();

  mutable platform::Lock lock_;
  platform::File file_;
  std::u16string path_;
  uint64_t size_ = 0;
  uint64_t limit_ = kDefaultLimit;
};

// The text of a state change as the trace writes it (without the time).
std::u16string stateChangeText(const StateChange& change);

}  // namespace brevlin
