// The developer trace's file: one line for every state change of a
// download, an upload file and an upload group (framework/trace.h), with the
// result that caused it and what the failure said (an HTTP status, an FTP
// reply, the service's answer). Off by default; switched on by the "trace"
// setting or the command line. One file in the configuration folder,
// bounded in size, every secret masked as the work statistics log does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/trace.h"
#include "platform/file.h"
#include "platform/lock.h"

namespace brevlin {

// The trace file. While open, it is the process-wide trace target.
class TraceLog : public TraceTarget {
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
  void write(std::u16string_view text) override;

 private:
  void shrinkLocked();

  mutable platform::Lock lock_;
  platform::File file_;
  std::u16string path_;
  uint64_t size_ = 0;
  uint64_t limit_ = kDefaultLimit;
};

}  // namespace brevlin
