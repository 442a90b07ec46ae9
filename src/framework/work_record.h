// A work statistics record and the process-wide place it goes to. Producers in
// every layer call logWork(); the work statistics log registers itself as the
// target when it is constructed.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace brevlin {

// Record kinds.
enum WorkKind : int32_t {
  kWorkUnknown = -1,
  kWorkOk = 0,
  kWorkError = 1,
  kWorkFailConnect = 2,
  kWorkFatal = 3,
  kWorkDisconnect = 4,
  kWorkClick = 5,
  kWorkAction = 6,
  kWorkUpload = 7,
  kWorkDownload = 8,
  kWorkCancelUpload = 9,
  kWorkCancelDownload = 10,
};

// Field codes.
enum WorkField : int32_t {
  kFieldUnknown = -1,
  kFieldUrl = 0,
  kFieldIp = 1,
  kFieldRequest = 2,
  kFieldAnswer = 3,
  kFieldLogin = 4,
  kFieldPassword = 5,
  kFieldDir = 6,
  kFieldParam = 7,
  kFieldServer = 8,
  kFieldSrc = 9,
  kFieldAccount = 10,
  kFieldStart = 11,
  kFieldBytes = 12,
};

// What the log shows in place of a secret; producers put it in a field
// themselves where the secret is a field of its own.
inline constexpr char16_t kMask[] = u"*****";

struct WorkRecord {
  WorkRecord() = default;
  explicit WorkRecord(int32_t k) : kind(k) {}
  WorkRecord& set(int32_t field, std::u16string value) {
    fields[field] = std::move(value);
    return *this;
  }

  int32_t kind = kWorkUnknown;
  std::map<int32_t, std::u16string> fields;  // written in ascending field code
};

class WorkRecordTarget {
 public:
  virtual void addRecord(const WorkRecord& record) = 0;

 protected:
  ~WorkRecordTarget() = default;
};

// Sets (or, with null, clears) the process-wide target.
void setWorkRecordTarget(WorkRecordTarget* target);
WorkRecordTarget* workRecordTarget();
// Adds the record to the target; dropped when there is none. Any thread.
void logWork(const WorkRecord& record);

}  // namespace brevlin
