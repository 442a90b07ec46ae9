// The transfer of one file (download state 7): up to eight segment threads
// fetch byte ranges with ranged GETs into memory banks; the download's own
// thread writes the banks into the temporary file and keeps the resume
// header in the file's first 198 bytes current. When every other byte is in
// the file, bytes 0 to 197 are fetched last and replace the header, so the
// finished temporary file is exactly the file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <string>
#include <vector>

#include "download/download_command.h"
#include "framework/temp_thread.h"
#include "framework/transfer_meter.h"
#include "net/http_client.h"
#include "platform/file.h"
#include "platform/lock.h"

namespace brevlin {

struct DownloadRecord;

inline constexpr int kSlots = 8;
// "bvtmp", the format version, eight segment records of three 64-bit values.
inline constexpr uint64_t kHeaderBytes = 198;
inline constexpr uint8_t kHeaderVersion = 8;
inline constexpr uint64_t kMiB = 1048576;

// Byte ranges of one thread slot. [position, requestEnd) is the current
// request; [requestEnd, regionEnd) is the part of the region nobody asked
// for yet; everything of the region before position has been received.
struct SegmentRecord {
  uint64_t position = 0;
  uint64_t requestEnd = 0;
  uint64_t regionEnd = 0;
};

// The resume header, little-endian.
void encodeHeader(const SegmentRecord (&segments)[kSlots], uint8_t (&out)[kHeaderBytes]);
// False unless the magic and version are right and every region lies in
// [0, fileSize] with position <= regionEnd.
bool decodeHeader(const uint8_t (&in)[kHeaderBytes], uint64_t fileSize, SegmentRecord (&segments)[kSlots]);

// One chain of received data, as the banks manager hands it out.
class HttpThreadBank {
 public:
  virtual const uint8_t* data() const = 0;
  virtual uint64_t size() const = 0;
  virtual uint64_t position() const = 0;
  virtual HttpThreadBank* next() const = 0;

 protected:
  ~HttpThreadBank() = default;
};

// Received blocks not yet written, per slot, under one lock. The amount
// buffered is bounded: a store waits while the buffer is full, and the
// writer is woken as soon as enough has gathered, so memory stays flat
// whatever the network's speed.
class HttpThreadBanksManager {
 public:
  class bank final : public HttpThreadBank {
   public:
    const uint8_t* data() const override { return bytes; }
    uint64_t size() const override { return used; }
    uint64_t position() const override { return offset; }
    HttpThreadBank* next() const override { return link; }

    uint64_t offset = 0;
    uint64_t used = 0;
    uint64_t capacity = 0;
    uint8_t* bytes = nullptr;
    bank* link = nullptr;
  };

  // Bytes per bank; consecutive blocks of a slot fill a bank before the next
  // one is started, so the writer moves large pieces.
  static constexpr uint64_t kBankBytes = 256 * 1024;
  // Default bound of the buffered bytes and the volume that wakes the writer.
  static constexpr uint64_t kDefaultLimit = 24 * kMiB;
  static constexpr uint64_t kDefaultWake = 4 * kMiB;

  HttpThreadBanksManager();
  ~HttpThreadBanksManager();
  HttpThreadBanksManager(const HttpThreadBanksManager&) = delete;
  HttpThreadBanksManager& operator=(const HttpThreadBanksManager&) = delete;

  void setLimits(uint64_t limit, uint64_t wake);

  // Copies the block into the slot's chain and moves `slotPosition` (read
  // under this lock by positionOf) past what was stored. Waits while the
  // buffer is full. Returns the bytes stored: fewer than count when a bank
  // could not be had or the buffer was closed.
  uint64_t store(int id, const uint8_t* data, uint64_t count, uint64_t position, uint64_t& slotPosition);
  // Takes every slot's chain (null where none) and, in the same step, the
  // slots' positions: the data of all those chains is what the positions
  // claim.
  void takeAll(HttpThreadBank* (&chains)[kSlots], const SegmentRecord (&segments)[kSlots],
               uint64_t (&positions)[kSlots]);
  // Receiving without a copy: the slot's worker gets memory of a bank of its
  // own (waiting while the buffer is full; null once closed) for the bytes
  // from `position` on, receives into it and commits what came. The bank
  // joins the slot's chain, and `slotPosition` moves, when it is full, when
  // the next bytes are not contiguous, and at handOver (a request's end):
  // the chains and positions only ever claim bytes the writer can have.
  uint8_t* room(int id, uint64_t position, uint64_t most, uint64_t& size);
  void commit(int id, uint64_t count, uint64_t& slotPosition);
  void handOver(int id, uint64_t& slotPosition);
  // The slot's chain only.
  HttpThreadBank* take(int id);
  // Every chain handed out goes back to the free list.
  void release();

  // Reads or sets a slot position under the lock.
  uint64_t positionOf(const uint64_t& slotPosition);
  void setPosition(uint64_t& slotPosition, uint64_t value);

  // The writer's wait: returns after `ms`, or earlier when the wake volume is
  // buffered, a request ended or the buffer was closed.
  void waitForWork(uint32_t ms);
  // A segment thread's request has ended: the writer hands out the next one
  // at once instead of after its pass.
  void noteRequestEnded();
  // A delay that means something (a retry's pause): `ms`, or until closed.
  void pauseUnlessClosed(uint32_t ms);
  // Wakes the writer and every waiting store; later stores store nothing.
  void close();
  void reopen();

  uint64_t buffered();
  uint64_t peakBuffered();

 private:
  bank* newBank();
  void appendLocked(int id, bank* b, uint64_t& slotPosition);
  // The worker's bank joins the chain (moving *slotPosition when given), or
  // goes back to the free list when empty.
  void settleFillingLocked(int id, uint64_t* slotPosition);

  platform::Lock lock_;
  std::condition_variable_any changed_;
  bank* chains_[kSlots] = {};
  bank* tails_[kSlots] = {};
  bank* filling_[kSlots] = {};  // each worker's own bank, not yet in its chain
  std::vector<bank*> handedOut_;
  bank* free_ = nullptr;
  uint64_t buffered_ = 0;  // received bytes not yet released, in chains or workers' banks
  uint64_t filled_ = 0;    // of those, the bytes still in workers' banks
  uint64_t reserved_ = 0;  // room left in workers' banks: memory held, no data yet
  uint64_t peak_ = 0;
  uint64_t limit_ = kDefaultLimit;
  uint64_t wake_ = kDefaultWake;
  bool closed_ = false;
  bool ended_ = false;
};

// How a segment thread hands over its data.
class HttpThreadCallback {
 public:
  // False when the block could not be buffered; the thread then ends its
  // request and the block counts as not received.
  virtual bool onBlock(int32_t id, const uint8_t* data, uint64_t count, uint64_t position,
                       uint64_t segmentStart) = 0;
  // The last call of a request, on the worker's thread, after its results
  // are set; the thread ends right after.
  virtual void onRequestEnded(int32_t) {}
  // Receiving without a copy (see HttpThreadBanksManager::room); null: the
  // worker goes on through onBlock.
  virtual uint8_t* onRoom(int32_t, uint64_t, uint64_t, uint64_t& size) {
    size = 0;
    return nullptr;
  }
  // `count` bytes arrived at `data`, the room's memory; false: not kept.
  virtual bool onCommit(int32_t, const uint8_t*, uint64_t, uint64_t, uint64_t) { return false; }

 protected:
  ~HttpThreadCallback() = default;
};

// One slot's worker: one ranged GET per start.
class HttpThread : public TempThread, public HttpClient, public DataSink {
 public:
  HttpThread() = default;
  void run() override;

  // DataSink: every block goes to the download.
  int open(int) override { return 0; }
  void seek(uint64_t) override {}
  uint64_t write(const uint8_t* data, uint64_t n) override;
  void close() override {}
  uint8_t* receiveRoom(uint64_t& size) override;
  uint64_t commitRoom(uint64_t count) override;
  // HttpClient
  bool onReceiveProgress(uint64_t total) override;
  bool isAborted() override { return stopFlag.load(); }
  // Only an answer that carries the asked bytes of this file reaches the
  // download: a 206 whose Content-Range starts at `start` and names the
  // file's size (or none), or a 200 to a request from byte 0.
  bool onBodyStart() override;

  HttpThreadCallback* callback = nullptr;
  int32_t id = 0;
  std::u16string url;
  uint64_t start = 0;
  uint64_t length = 0;
  uint64_t fileSize = 0;  // the size of the whole file; 0: not known
  uint64_t received = 0;
  uint8_t* room = nullptr;  // the memory of the last receiveRoom
  std::atomic<bool> stopFlag{false};
  // Stopped with stopFlag: a wait on a silent server ends at once.
  platform::StopSignal stopSignal;
  // Set by the worker as its request ends; the download waits out the
  // thread's last steps before it starts the slot again.
  std::atomic<bool> ended{false};
  int32_t lastResult = 0;    // 0 success, 11 range refused, else a failure
  int32_t failureCount = 0;  // failed requests in a row
  // Rest after three failures: tick of the last reading and the time gathered
  // (0: not resting).
  uint32_t restTick = 0;
  uint64_t restMs = 0;
  bool resting = false;
};

class HttpDownload : public DownloadCommand, public HttpThreadCallback {
 public:
  HttpDownload();
  ~HttpDownload() override;

  bool runsOnThread() override { return true; }
  void run() override;
  void stop() override;
  // The failed requests' results, or which file step failed.
  std::u16string failureDetail() const override;
  bool onBlock(int32_t id, const uint8_t* data, uint64_t count, uint64_t position,
               uint64_t segmentStart) override;
  void onRequestEnded(int32_t id) override;
  uint8_t* onRoom(int32_t id, uint64_t position, uint64_t most, uint64_t& size) override;
  bool onCommit(int32_t id, const uint8_t* data, uint64_t count, uint64_t position,
                uint64_t segmentStart) override;

  // The most one socket read of a segment thread takes.
  static constexpr size_t kReadBytes = 256 * 1024;

  // Results of run().
  static constexpr int32_t kComplete = 1;
  static constexpr int32_t kFailed = 5;
  static constexpr int32_t kCannotSize = 12;
  static constexpr int32_t kCannotOpen = 13;
  static constexpr int32_t kRangeRefused = 17;
  static constexpr int32_t kNoRoom = 18;  // the file does not fit in the free space, or its disk is full
  static constexpr int32_t kFirstBytesMissing = 19;  // the file's first bytes never came whole

  int32_t threadCount = 1;
  int32_t chunkMiB = 4;
  // The longest pass of the transfer loop: the progress texts and the resume
  // header are refreshed at least this often. A request that ends wakes the
  // loop at once, as does enough received data to write.
  uint32_t passMs = 300;
  std::u16string progressTemplate;
  std::atomic<bool> stopping{false};
  platform::File tempFile;
  SegmentRecord segments[kSlots];
  HttpThread threads[kSlots];
  TransferMeter meter;
  HttpThreadBanksManager buffers;

  // For tests: the largest amount that was buffered at once, and the bytes
  // the servers delivered into the buffers during this run.
  uint64_t peakBuffered() { return buffers.peakBuffered(); }
  uint64_t receivedBytes() const { return received_.load(); }

 private:
  bool chooseTarget();
  void chooseThreadCount();
  bool prepareSegments(uint64_t oldSize);
  bool flush(bool writeHeader);
  bool writeChain(HttpThreadBank* chain);
  void updateProgress();
  bool mayRestart(int i);
  bool failedOut(int i);
  void rest(int i);
  bool startThreads();
  bool resumeSlot(int i);
  bool assignSlot(int i);
  bool startThread(int i, uint64_t position, uint64_t end);
  bool nextUrl(std::u16string& out);
  bool allIdle();
  void settleEndedThreads();
  void logFirstBlock(int32_t id, const uint8_t* data, uint64_t count, uint64_t position);
  int32_t activeThreads();
  void stopThreads();
  enum class FirstBytes { Written, NotWhole, WriteFailed, Stopped };
  FirstBytes fetchFirstBytes(uint64_t count);
  // A write to the temporary file failed: notes whether for lack of room.
  void noteWriteFailure();
  uint64_t remainingBytes();

  std::u16string tempPath_;
  uint64_t noRoom_ = 0;           // the free space found when the file did not fit
  bool diskFull_ = false;         // a write failed for lack of room
  uint64_t firstBytesGot_ = 0;    // the most of the first bytes one try received in order
  int32_t firstBytesResult_ = 0;  // the last first-bytes request's result
  std::atomic<uint64_t> received_{0};
};

// The name part of a file name that came from a service answer or a URL,
// made safe to create inside the destination folder: the last path
// component, control characters and <>:"/\|?* replaced, trailing dots and
// spaces removed, device names (CON, NUL, COM1 ...) defused; never empty.
std::u16string safeFileName(std::u16string_view name);
// The name of a plain URL: the text after its last "/", cut before "?".
std::u16string nameFromUrl(std::u16string_view url);
// The first free path among dir + name, then name with "(1)", "(2)", ...
// before its last "."; false when no safe path inside dir can be made. A
// path is free when nothing has its name or its temporary file's name; the
// temporary file is created as the path is chosen, and handed over open in
// `temp` when given (closed otherwise).
bool chooseFreePath(const std::u16string& dir, const std::u16string& name, std::u16string& out,
                    platform::File* temp = nullptr);
// The part of a path after its last separator ("/" or "\").
std::u16string lastComponent(std::u16string_view path);

}  // namespace brevlin
