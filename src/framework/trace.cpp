#include "framework/trace.h"

#include <atomic>
#include <string>

#include "core/text.h"

namespace brevlin {

namespace {

std::atomic<TraceTarget*> gTarget{nullptr};

std::u16string number(int64_t value) { return fromUtf8(std::to_string(value)); }

const char16_t* ownerName(TraceOwner owner) {
  switch (owner) {
    case TraceOwner::Download: return u"download";
    case TraceOwner::UploadFile: return u"upload";
    case TraceOwner::UploadGroup: return u"group";
  }
  return u"?";
}

std::u16string stateText(int32_t state, const std::u16string& name) {
  if (!name.empty()) return name + u"(" + number(state) + u")";
  return state == 0 ? u"none" : number(state);
}

}  // namespace

void setTraceTarget(TraceTarget* target) { gTarget.store(target, std::memory_order_release); }

void clearTraceTarget(TraceTarget* target) {
  gTarget.compare_exchange_strong(target, nullptr, std::memory_order_acq_rel);
}

bool tracing() { return gTarget.load(std::memory_order_acquire) != nullptr; }

std::u16string stateChangeText(const StateChange& c) {
  std::u16string line = ownerName(c.owner);
  line += u' ';
  line += c.key;
  line += u": ";
  line += stateText(c.from, c.fromName);
  line += u" -> ";
  line += stateText(c.to, c.toName);
  if (c.result != 0 || !c.resultName.empty()) {
    line += u", result ";
    line += number(c.result);
    if (!c.resultName.empty()) line += u" (" + c.resultName + u")";
  }
  if (!c.detail.empty()) line += u": " + c.detail;
  return line;
}

void traceStateChange(const StateChange& change) {
  if (TraceTarget* target = gTarget.load(std::memory_order_acquire)) target->write(stateChangeText(change));
}

void traceLine(std::u16string_view text) {
  if (TraceTarget* target = gTarget.load(std::memory_order_acquire)) target->write(text);
}

}  // namespace brevlin
