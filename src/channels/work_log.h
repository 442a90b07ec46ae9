// The work statistics log: records from any thread, formatted into one line
// each when added, collected until the sender takes them. One instance per
// process; it is also the worker thread that sends the lines.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/temp_thread.h"
#include "framework/work_record.h"
#include "platform/lock.h"
#include "platform/socket.h"

namespace brevlin {

class WorkStatsLog : public TempThread, public WorkRecordTarget {
 public:
  // Sends failed in a row before everything collected is dropped.
  static constexpr int32_t kMaxFailures = 3;

  // Becomes the process-wide target of logWork().
  WorkStatsLog();
  // Stops a send that still waits for its answer and joins it.
  ~WorkStatsLog() override;

  // The installation identifier, set once by the main window.
  void setAid(std::u16string aid);
  std::u16string aid() const;

  // Formats the record and appends the line; any thread. Past
  // kStatisticsCap characters of pending lines a line is dropped and
  // counted instead.
  void addRecord(const WorkRecord& record) override;
  // The pending lines, and a last line that counts the dropped ones when
  // the cap dropped any; pending is empty afterwards.
  std::vector<std::u16string> takePending();
  // Pending, the outgoing text and the failure count emptied.
  void discardAll();

  // The line of a record: the kind name, then ", name: value" per field in
  // ascending code. Secrets are masked.
  std::u16string format(const WorkRecord& record) const;
  const std::map<int32_t, std::u16string>& kindNames() const { return kindNames_; }
  const std::map<int32_t, std::u16string>& fieldNames() const { return fieldNames_; }

  // ---- Sending (the owner's thread) ----
  // Something to send: an outgoing text kept from a failed send, or
  // pending lines.
  bool hasWork() const;
  // Starts a send to `url` (string 150) unless one runs, there is nothing
  // to send or the log was stopped; true when one started.
  bool startSend(const std::u16string& url);
  // Waits up to `ms` for a running send to end; true when none runs.
  bool waitSent(uint32_t ms);
  // A send that waits for its answer ends at once, and the thread is
  // joined; no send starts afterwards.
  void stopSending();
  // The text kept for the next send; sends failed in a row.
  std::u16string outgoing() const;
  int32_t failures() const;

  // One send: the outgoing text (built from the pending lines when there is
  // none), posted; kept on failure, dropped with everything after the
  // third failure in a row.
  void run() override;

 protected:
  // Guards pending_, the outgoing text and the send's state.
  mutable platform::Lock lock_;
  std::u16string outgoing_;

 private:
  void discardLocked();

  std::map<int32_t, std::u16string> kindNames_;
  std::map<int32_t, std::u16string> fieldNames_;
  std::vector<std::u16string> pending_;
  size_t pendingChars_ = 0;
  size_t droppedLines_ = 0;
  size_t droppedChars_ = 0;
  std::u16string aid_;
  std::u16string url_;
  int32_t failures_ = 0;
  bool sending_ = false;
  bool stopped_ = false;
  std::condition_variable_any sent_;
  std::atomic<int32_t> abort_{0};
  platform::StopSignal wake_;
};

// The value as logged: the values of the form pairs "pass", "premium" and
// "password" (pairs split at "&" and "?") replaced by kMask; the rest of the
// text is unchanged.
std::u16string maskFormSecrets(std::u16string_view value);

}  // namespace brevlin
