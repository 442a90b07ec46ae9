// The work statistics log: records from any thread, formatted into one line
// each when added, collected until the sender takes them. One instance per
// process; it is also the worker thread that sends the lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/temp_thread.h"
#include "framework/work_record.h"
#include "platform/lock.h"

namespace brevlin {

class WorkStatsLog : public TempThread, public WorkRecordTarget {
 public:
  // Becomes the process-wide target of logWork().
  WorkStatsLog();
  ~WorkStatsLog() override;

  // The installation identifier, set once by the main window.
  void setAid(std::u16string aid);
  std::u16string aid() const;

  // Formats the record and appends the line; any thread.
  void addRecord(const WorkRecord& record) override;
  // The pending lines; pending is empty afterwards.
  std::vector<std::u16string> takePending();
  void discardAll();

  // The line of a record: the kind name, then ", name: value" per field in
  // ascending code. Secrets are masked.
  std::u16string format(const WorkRecord& record) const;
  const std::map<int32_t, std::u16string>& kindNames() const { return kindNames_; }
  const std::map<int32_t, std::u16string>& fieldNames() const { return fieldNames_; }

  // The sending of the collected lines to the service.
  void run() override;

 protected:
  // Guards pending_ (and, for the sender, the outgoing text).
  mutable platform::Lock lock_;
  std::u16string outgoing_;

 private:
  std::map<int32_t, std::u16string> kindNames_;
  std::map<int32_t, std::u16string> fieldNames_;
  std::vector<std::u16string> pending_;
  std::u16string aid_;
};

// The value as logged: the values of the form pairs "pass", "premium" and
// "password" (pairs split at "&" and "?") replaced by kMask; the rest of the
// text is unchanged.
std::u16string maskFormSecrets(std::u16string_view value);

}  // namespace brevlin
