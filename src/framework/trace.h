// The developer trace's entry for the engines: every state change of a
// download, an upload file and an upload group is handed here, with the
// result that caused it and what a failure said. Nothing is written unless
// a target is set (the trace log, channels/trace_log.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brevlin {

// Whose state changed.
enum class TraceOwner { Download, UploadFile, UploadGroup };

struct StateChange {
  TraceOwner owner = TraceOwner::Download;
  std::u16string key;       // the download's link, the file's path, the account key
  int32_t from = 0;         // state before; 0 with none
  int32_t to = 0;           // state after; 0 with none (removed)
  std::u16string fromName;  // the states' names; empty when they have none
  std::u16string toName;
  int32_t result = 0;         // the finished state's result; 0 for a user command
  std::u16string resultName;  // the result's name, empty when none
  std::u16string detail;      // what the failure said, empty when nothing failed
};

// The text of a state change as the trace writes it (without the time):
// each state by its name with its number beside it ("transfer(7)"), by its
// number when it has no name, "none" for a 0 without a name.
std::u16string stateChangeText(const StateChange& change);

class TraceTarget {
 public:
  // Any thread.
  virtual void write(std::u16string_view text) = 0;

 protected:
  ~TraceTarget() = default;
};

// Sets (or, with null, clears) the process-wide target.
void setTraceTarget(TraceTarget* target);
// Clears the target only when it is still `target`.
void clearTraceTarget(TraceTarget* target);
// Whether a trace is being written (cheap; any thread).
bool tracing();
// Writes the line of a state change when tracing; any thread.
void traceStateChange(const StateChange& change);
// Any other line (start, settings), when tracing.
void traceLine(std::u16string_view text);

}  // namespace brevlin
