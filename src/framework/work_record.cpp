#include "framework/work_record.h"

#include <atomic>

namespace brevlin {

namespace {
std::atomic<WorkRecordTarget*> gTarget{nullptr};
}

void setWorkRecordTarget(WorkRecordTarget* target) { gTarget.store(target, std::memory_order_release); }

WorkRecordTarget* workRecordTarget() { return gTarget.load(std::memory_order_acquire); }

void logWork(const WorkRecord& record) {
  if (WorkRecordTarget* target = workRecordTarget()) target->addRecord(record);
}

}  // namespace brevlin
