#include "download/http_download.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/routines.h"
#include "core/text.h"
#include "download/download_record.h"
#include "framework/tick_timer.h"
#include "framework/work_record.h"
#include "net/result_names.h"
#include "platform/folders.h"
#include "platform/thread.h"

namespace brevlin {

namespace {

constexpr int32_t kTransferText = 322;
constexpr int32_t kProgressTemplate = 143;
constexpr char kMagic[5] = {'b', 'v', 't', 'm', 'p'};
constexpr int32_t kMaxFailures = 3;
constexpr uint32_t kRestStepMs = 1200;
constexpr int kFirstBytesAttempts = 3;
constexpr uint32_t kFirstBytesRetryMs = 500;

void putU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t getU64(const uint8_t* at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

std::u16string hexByte(uint8_t b) {
  static const char16_t digits[] = u"0123456789abcdef";
  return {digits[b >> 4], digits[b & 15]};
}

std::u16string hex32(uint32_t v) {
  static const char16_t digits[] = u"0123456789abcdef";
  std::u16string out;
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v);
  return out;
}

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Controls of the text direction: they make a name show as another one
// ("evil\u202Etxt.exe" shows as "evilexe.txt").
bool isBidiControl(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The longest "(n)" the choice of a free path adds.
constexpr size_t kMarkUnits = 7;

// stem + tail, with whole characters cut from the end of stem until the
// name and its temporary file's name fit in one path component.
std::u16string fittedLeaf(std::u16string stem, const std::u16string& tail) {
  const std::u16string rest = tail + kTempSuffix;
  if (platform::nameLength(stem + rest) <= platform::kMaxNameLength) return stem + tail;
  // No name of more units than that fits in any system's count.
  if (stem.size() > platform::kMaxNameLength) stem.resize(platform::kMaxNameLength);
  while (!stem.empty() && platform::nameLength(stem + rest) > platform::kMaxNameLength) {
    stem.pop_back();
    if (!stem.empty() && isHighSurrogate(stem.back())) stem.pop_back();
  }
  while (!stem.empty() && (stem.back() == u'.' || stem.back() == u' ')) stem.pop_back();
  return stem + tail;
}

}  // namespace

// ---- Resume header -----------------------------------------------------------

void encodeHeader(const SegmentRecord (&segments)[kSlots], uint8_t (&out)[kHeaderBytes]) {
  std::memcpy(out, kMagic, 5);
  out[5] = kHeaderVersion;
  for (int i = 0; i < kSlots; ++i) {
    uint8_t* at = out + 6 + 24 * i;
    putU64(at, segments[i].position);
    putU64(at + 8, segments[i].requestEnd);
    putU64(at + 16, segments[i].regionEnd);
  }
}

bool decodeHeader(const uint8_t (&in)[kHeaderBytes], uint64_t fileSize, SegmentRecord (&segments)[kSlots]) {
  if (std::memcmp(in, kMagic, 5) != 0 || in[5] != kHeaderVersion) return false;
  SegmentRecord read[kSlots];
  uint64_t missing = 0;
  for (int i = 0; i < kSlots; ++i) {
    const uint8_t* at = in + 6 + 24 * i;
    read[i].position = getU64(at);
    read[i].requestEnd = getU64(at + 8);
    read[i].regionEnd = getU64(at + 16);
    if (read[i].regionEnd > fileSize || read[i].position > read[i].regionEnd) return false;
    missing += read[i].regionEnd - read[i].position;
    if (missing > fileSize) return false;
  }
  std::copy(std::begin(read), std::end(read), segments);
  return true;
}

// ---- Banks -------------------------------------------------------------------

HttpThreadBanksManager::HttpThreadBanksManager() = default;

HttpThreadBanksManager::~HttpThreadBanksManager() {
  auto freeChain = [](bank* b) {
    while (b) {
      bank* next = b->link;
      delete[] b->bytes;
      delete b;
      b = next;
    }
  };
  for (bank* chain : chains_) freeChain(chain);
  for (bank* chain : handedOut_) freeChain(chain);
  for (bank* b : filling_) freeChain(b);
  freeChain(free_);
}

void HttpThreadBanksManager::setLimits(uint64_t limit, uint64_t wake) {
  platform::LockGuard guard(lock_);
  limit_ = std::max<uint64_t>(limit, kBankBytes);
  wake_ = std::min(wake, limit_);
}

HttpThreadBanksManager::bank* HttpThreadBanksManager::newBank() {
  bank* b = free_;
  if (b) {
    free_ = b->link;
  } else {
    b = new (std::nothrow) bank;
    if (!b) return nullptr;
    b->bytes = new (std::nothrow) uint8_t[kBankBytes];
    if (!b->bytes) {
      delete b;
      return nullptr;
    }
    b->capacity = kBankBytes;
  }
  b->link = nullptr;
  b->used = 0;
  b->offset = 0;
  return b;
}

uint64_t HttpThreadBanksManager::store(int id, const uint8_t* data, uint64_t count, uint64_t position,
                                       uint64_t& slotPosition) {
  std::unique_lock<platform::Lock> guard(lock_);
  settleFillingLocked(id, &slotPosition);  // what the worker received in place comes first
  uint64_t done = 0;
  while (done < count) {
    // Hold the segment thread back while the writer catches up.
    changed_.wait(guard, [&] { return closed_ || buffered_ + reserved_ < limit_; });
    if (closed_) break;
    const uint64_t at = position + done;
    bank* tail = tails_[id];
    if (!tail || tail->offset + tail->used != at || tail->used == tail->capacity) {
      bank* b = newBank();
      if (!b) break;  // not buffered: the caller does not count it
      b->offset = at;
      if (tail)
        tail->link = b;
      else
        chains_[id] = b;
      tails_[id] = tail = b;
    }
    const uint64_t n = std::min(count - done, tail->capacity - tail->used);
    std::memcpy(tail->bytes + tail->used, data + done, n);
    tail->used += n;
    done += n;
    buffered_ += n;
    slotPosition = at + n;
  }
  peak_ = std::max(peak_, buffered_ + reserved_);
  if (buffered_ - filled_ >= wake_) changed_.notify_all();
  return done;
}

void HttpThreadBanksManager::takeAll(HttpThreadBank* (&chains)[kSlots],
                                     const SegmentRecord (&segments)[kSlots], uint64_t (&positions)[kSlots]) {
  platform::LockGuard guard(lock_);
  for (int i = 0; i < kSlots; ++i) {
    chains[i] = chains_[i];
    if (chains_[i]) handedOut_.push_back(chains_[i]);
    chains_[i] = tails_[i] = nullptr;
    positions[i] = segments[i].position;
  }
}

void HttpThreadBanksManager::appendLocked(int id, bank* b, uint64_t& slotPosition) {
  b->link = nullptr;
  if (tails_[id])
    tails_[id]->link = b;
  else
    chains_[id] = b;
  tails_[id] = b;
  slotPosition = b->offset + b->used;
}

void HttpThreadBanksManager::settleFillingLocked(int id, uint64_t* slotPosition) {
  bank* f = filling_[id];
  if (!f) return;
  filling_[id] = nullptr;
  filled_ -= f->used;
  reserved_ -= f->capacity - f->used;
  if (f->used == 0) {
    f->link = free_;
    free_ = f;
    return;
  }
  uint64_t ignored = 0;
  appendLocked(id, f, slotPosition ? *slotPosition : ignored);
}

uint8_t* HttpThreadBanksManager::room(int id, uint64_t position, uint64_t most, uint64_t& size) {
  std::unique_lock<platform::Lock> guard(lock_);
  size = 0;
  bank* f = filling_[id];
  // Full, or the next bytes go elsewhere: the bank joins the chain. Its end
  // is the slot's position only while contiguous with what was stored, which
  // handOver at each request's end keeps so.
  if (f && (f->used == f->capacity || f->offset + f->used != position)) {
    settleFillingLocked(id, nullptr);
    f = nullptr;
  }
  if (!f) {
    changed_.wait(guard, [&] { return closed_ || buffered_ + reserved_ < limit_; });
    if (closed_) return nullptr;
    f = newBank();
    if (!f) return nullptr;
    f->offset = position;
    filling_[id] = f;
    reserved_ += f->capacity;
    peak_ = std::max(peak_, buffered_ + reserved_);
  }
  if (closed_) return nullptr;
  size = std::min(most, f->capacity - f->used);
  return size > 0 ? f->bytes + f->used : nullptr;
}

void HttpThreadBanksManager::commit(int id, uint64_t count, uint64_t& slotPosition) {
  bool wakeWriter = false;
  {
    platform::LockGuard guard(lock_);
    bank* f = filling_[id];
    if (!f || count == 0) return;
    count = std::min(count, f->capacity - f->used);
    f->used += count;
    reserved_ -= count;
    filled_ += count;
    buffered_ += count;
    if (f->used == f->capacity) settleFillingLocked(id, &slotPosition);
    wakeWriter = buffered_ - filled_ >= wake_;
  }
  if (wakeWriter) changed_.notify_all();
}

void HttpThreadBanksManager::handOver(int id, uint64_t& slotPosition) {
  platform::LockGuard guard(lock_);
  settleFillingLocked(id, &slotPosition);
}

HttpThreadBank* HttpThreadBanksManager::take(int id) {
  platform::LockGuard guard(lock_);
  bank* chain = chains_[id];
  if (chain) handedOut_.push_back(chain);
  chains_[id] = tails_[id] = nullptr;
  return chain;
}

void HttpThreadBanksManager::release() {
  {
    platform::LockGuard guard(lock_);
    for (bank* b : handedOut_) {
      while (b) {
        bank* next = b->link;
        buffered_ -= b->used;
        b->link = free_;
        free_ = b;
        b = next;
      }
    }
    handedOut_.clear();
  }
  changed_.notify_all();
}

uint64_t HttpThreadBanksManager::positionOf(const uint64_t& slotPosition) {
  platform::LockGuard guard(lock_);
  return slotPosition;
}

void HttpThreadBanksManager::setPosition(uint64_t& slotPosition, uint64_t value) {
  platform::LockGuard guard(lock_);
  slotPosition = value;
}

void HttpThreadBanksManager::waitForWork(uint32_t ms) {
  std::unique_lock<platform::Lock> guard(lock_);
  changed_.wait_for(guard, std::chrono::milliseconds(ms),
                    [&] { return closed_ || ended_ || buffered_ - filled_ >= wake_; });
  ended_ = false;
}

void HttpThreadBanksManager::pauseUnlessClosed(uint32_t ms) {
  std::unique_lock<platform::Lock> guard(lock_);
  changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return closed_; });
}

void HttpThreadBanksManager::noteRequestEnded() {
  {
    platform::LockGuard guard(lock_);
    ended_ = true;
  }
  changed_.notify_all();
}

void HttpThreadBanksManager::close() {
  {
    platform::LockGuard guard(lock_);
    closed_ = true;
  }
  changed_.notify_all();
}

void HttpThreadBanksManager::reopen() {
  platform::LockGuard guard(lock_);
  closed_ = false;
}

uint64_t HttpThreadBanksManager::buffered() {
  platform::LockGuard guard(lock_);
  return buffered_;
}

uint64_t HttpThreadBanksManager::peakBuffered() {
  platform::LockGuard guard(lock_);
  return peak_;
}

// ---- Segment thread ------------------------------------------------------------

void HttpThread::run() {
  clearExtraHeaders();
  int r = get(url, this, static_cast<int64_t>(start), static_cast<int64_t>(length));
  if (r == kHttpStopped) r = kHttpOk;  // the range is complete, or we were told to stop
  // An answer that ends before its first byte is no progress; counting it
  // as a success would let a broken server keep a slot busy for ever.
  if (r == kHttpOk && received == 0 && length > 0 && !stopFlag) r = kHttpFailed;
  lastResult = r;
  // A body cut short after some of its bytes moved the slot on: the rest is
  // asked for again, and the server is not held to have failed.
  if (r == kHttpOk || (r == kHttpTruncated && received > 0))
    failureCount = 0;
  else if (r != kHttpRangeIgnored)
    ++failureCount;
  ended = true;
  if (callback) callback->onRequestEnded(id);
}

uint64_t HttpThread::write(const uint8_t* data, uint64_t n) {
  const uint64_t count = std::min(n, length - std::min(received, length));
  if (count > 0 && callback && !callback->onBlock(id, data, count, start + received, start)) return 0;
  return n;
}

uint8_t* HttpThread::receiveRoom(uint64_t& size) {
  size = 0;
  room = nullptr;
  const uint64_t left = length - std::min(received, length);
  // Bytes past the request (a server that sends more) go through write(),
  // which drops them.
  if (left == 0 || !callback) return nullptr;
  room = callback->onRoom(id, start + received, left, size);
  return room;
}

uint64_t HttpThread::commitRoom(uint64_t count) {
  uint8_t* at = room;
  room = nullptr;
  if (!at || !callback) return 0;
  return callback->onCommit(id, at, count, start + received, start) ? count : 0;
}

bool HttpThread::onBodyStart() {
  const int status = statusCode();
  // The client turns a 200 to a request from a later byte into 11. A 200 to
  // a request from byte 0 is the whole file: its length must be the file's,
  // and a page ("too many connections") is never the file.
  if (status == 200) {
    if (start != 0 || fileSize == 0 || contentLength() != static_cast<int64_t>(fileSize)) return false;
    return asciiLower(findHeader(u"Content-Type")).find(u"html") == std::u16string::npos;
  }
  if (status != 206) return false;
  std::u16string line = findHeader(u"Content-Range");
  ContentRange range;
  if (line.empty() || !parseContentRange(std::u16string_view(line).substr(line.find(u' ') + 1), range))
    return false;
  // Bytes from elsewhere, or of a file of another (or an unknown) size, are
  // never this file's.
  if (range.first != start) return false;
  return fileSize != 0 && range.total >= 0 && static_cast<uint64_t>(range.total) == fileSize;
}

bool HttpThread::onReceiveProgress(uint64_t total) {
  received = total - start;
  return !(stopFlag.load() || received >= length);
}

// ---- Names -------------------------------------------------------------------

std::u16string lastComponent(std::u16string_view path) {
  size_t at = path.find_last_of(u"/\\");
  return std::u16string(at == std::u16string_view::npos ? path : path.substr(at + 1));
}

std::u16string nameFromUrl(std::u16string_view url) {
  url = url.substr(0, url.find_first_of(u"?#"));
  size_t at = url.find_last_of(u'/');
  return std::u16string(at == std::u16string_view::npos ? url : url.substr(at + 1));
}

std::u16string safeFileName(std::u16string_view name) {
  std::u16string s = lastComponent(name);
  for (char16_t& c : s) {
    if (c < 0x20 || c == 0x7f || isBidiControl(c) ||
        std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos)
      c = u'_';
  }
  while (!s.empty() && (s.back() == u'.' || s.back() == u' ')) s.pop_back();
  if (s.empty()) return u"download";
  // Device names stay devices with any extension: "CON.txt" is the console.
  std::u16string stem = asciiLower(std::u16string_view(s).substr(0, s.find(u'.')));
  while (!stem.empty() && stem.back() == u' ') stem.pop_back();
  static const char16_t* const devices[] = {u"con", u"prn", u"aux", u"nul"};
  bool device = false;
  for (const char16_t* d : devices) device = device || stem == d;
  if (stem.size() == 4 && (stem.starts_with(u"com") || stem.starts_with(u"lpt")) && stem[3] >= u'1' &&
      stem[3] <= u'9')
    device = true;
  if (device) s.insert(s.begin(), u'_');
  return s;
}

bool chooseFreePath(const std::u16string& dir, const std::u16string& name, std::u16string& out,
                    platform::File* temp) {
  const std::u16string folder = platform::withTrailingSeparator(dir);
  const std::u16string safe = safeFileName(name);
  // A name too long for the file system is cut before its extension; an
  // extension that leaves no room for the rest is no extension.
  const size_t dot = safe.rfind(u'.');
  std::u16string stem = safe, extension;
  if (dot != std::u16string::npos) {
    extension = safe.substr(dot);
    const size_t room = platform::nameLength(u"x" + extension + kTempSuffix) + kMarkUnits;
    if (room <= platform::kMaxNameLength)
      stem.resize(dot);
    else
      extension.clear();
  }
  for (int n = 0; n < 100000; ++n) {
    std::u16string leaf = fittedLeaf(stem, (n > 0 ? u"(" + decimal(n) + u")" : u"") + extension);
    // Inside the folder: one plain component, never "." or "..".
    if (leaf.empty() || leaf == u"." || leaf == u".." || std::any_of(leaf.begin(), leaf.end(), isSeparator))
      return false;
    std::u16string candidate = folder + leaf;
    if (platform::pathExists(candidate)) continue;
    // The name is ours once its temporary file is: created here, never
    // opened when it exists (another download's, or a planted link), so
    // that downloads of one name that start together never share one.
    platform::File file;
    if (file.open(candidate + kTempSuffix, platform::Access::ReadWrite, platform::ShareNone,
                  platform::Disposition::CreateNew, platform::HintNoLinks)) {
      if (temp) *temp = std::move(file);
      out = std::move(candidate);
      return true;
    }
    if (!platform::pathExists(candidate + kTempSuffix)) return false;  // the folder takes no file
  }
  return false;
}

// ---- The transfer --------------------------------------------------------------

HttpDownload::HttpDownload() {
  for (int i = 0; i < kSlots; ++i) {
    threads[i].id = i;
    threads[i].callback = this;
    threads[i].setBodyBlockBytes(kReadBytes);
    threads[i].setStopSignal(&threads[i].stopSignal);
  }
}

HttpDownload::~HttpDownload() { stopThreads(); }

void HttpDownload::stop() {
  NetworkCommand::stop();
  stopping = true;
  for (auto& t : threads) {
    t.stopFlag = true;
    t.stopSignal.stop();
  }
  buffers.close();
}

void HttpDownload::logFirstBlock(int32_t id, const uint8_t* data, uint64_t count, uint64_t position) {
  std::u16string bytes;
  for (uint64_t i = 0; i < std::min<uint64_t>(count, 8); ++i) bytes += hexByte(data[i]);
  logWork(WorkRecord(kWorkDownload)
              .set(kFieldUrl, threads[id].url)
              .set(kFieldStart, u"0x" + hex32(static_cast<uint32_t>(position)))
              .set(kFieldBytes, bytes));
}

uint8_t* HttpDownload::onRoom(int32_t id, uint64_t position, uint64_t most, uint64_t& size) {
  return buffers.room(id, position, most, size);
}

bool HttpDownload::onCommit(int32_t id, const uint8_t* data, uint64_t count, uint64_t position,
                            uint64_t segmentStart) {
  if (count == 0) {
    buffers.commit(id, 0, segments[id].position);
    return true;
  }
  if (position == segmentStart) logFirstBlock(id, data, count, position);
  buffers.commit(id, count, segments[id].position);
  meter.add(count);
  received_ += count;
  return true;
}

bool HttpDownload::onBlock(int32_t id, const uint8_t* data, uint64_t count, uint64_t position,
                           uint64_t segmentStart) {
  if (position == segmentStart) logFirstBlock(id, data, count, position);
  const uint64_t stored = buffers.store(id, data, count, position, segments[id].position);
  if (stored > 0) {
    meter.add(stored);
    received_ += stored;
  }
  return stored == count;
}

void HttpDownload::onRequestEnded(int32_t id) {
  // Whatever the worker received in place is the slot's now.
  buffers.handOver(id, segments[id].position);
  buffers.noteRequestEnded();
}

bool HttpDownload::chooseTarget() {
  DownloadRecord& rec = *record;
  if (!rec.shared(&DownloadRecord::file).empty()) return true;
  std::u16string name = rec.shared(&DownloadRecord::name);
  if (!rec.isServiceLink) {
    const auto& links = !rec.goodLinks.empty() ? rec.goodLinks : rec.usedLinks;
    if (!links.empty()) name = nameFromUrl(links.front());
  }
  std::u16string path;
  if (!chooseFreePath(rec.dir, name, path, &tempFile)) return false;
  rec.setShared(&DownloadRecord::file, path);
  rec.setShared(&DownloadRecord::name, lastComponent(path));
  return true;
}

void HttpDownload::chooseThreadCount() {
  const DownloadRecord& rec = *record;
  if (!rec.isServiceLink) {
    threadCount = 4;
  } else if (rec.singleThread) {
    threadCount = 1;
  } else {
    // Both lists: a retried transfer may find the good links handed out.
    const size_t links = rec.goodLinks.size() + rec.usedLinks.size();
    threadCount = static_cast<int32_t>(std::min<size_t>(kSlots, 2 * links));
  }
}

bool HttpDownload::prepareSegments(uint64_t oldSize) {
  const uint64_t size = record->size();
  uint64_t base = oldSize < size ? oldSize : 0;
  base = std::max(base, kHeaderBytes);  // bytes 0 to 197 come last
  uint8_t header[kHeaderBytes];
  SegmentRecord loaded[kSlots];
  bool valid = tempFile.readAt(0, header, kHeaderBytes) == static_cast<int64_t>(kHeaderBytes) &&
               decodeHeader(header, size, loaded);
  if (valid) {
    uint64_t missing = 0;
    for (int i = 0; i < kSlots; ++i) {
      SegmentRecord& s = loaded[i];
      // The header's own bytes are fetched by the last step.
      s.position = std::max(s.position, std::min(kHeaderBytes, s.regionEnd));
      s.requestEnd = s.position;  // running requests go back to their regions
      missing += s.regionEnd - s.position;
    }
    base = size - missing;
  } else {
    for (auto& s : loaded) s = SegmentRecord{};
    loaded[0] = SegmentRecord{base, base, size};
  }
  for (int i = 0; i < kSlots; ++i) {
    buffers.setPosition(segments[i].position, loaded[i].position);
    segments[i].requestEnd = loaded[i].requestEnd;
    segments[i].regionEnd = loaded[i].regionEnd;
  }
  meter.start(size, base);
  return valid;
}

void HttpDownload::noteWriteFailure() {
  if (platform::failedForLackOfRoom()) diskFull_ = true;
}

bool HttpDownload::writeChain(HttpThreadBank* chain) {
  for (HttpThreadBank* b = chain; b; b = b->next()) {
    if (!tempFile.writeAt(b->position(), b->data(), static_cast<size_t>(b->size()))) {
      noteWriteFailure();
      return false;
    }
  }
  return true;
}

bool HttpDownload::flush(bool writeHeader) {
  HttpThreadBank* chains[kSlots];
  uint64_t positions[kSlots];
  buffers.takeAll(chains, segments, positions);
  bool ok = true;
  for (HttpThreadBank* chain : chains)
    if (ok && chain) ok = writeChain(chain);
  buffers.release();
  if (!ok || !writeHeader) return ok;
  // Only positions whose bytes are in the file now: the ones taken together
  // with the chains just written.
  SegmentRecord snapshot[kSlots];
  for (int i = 0; i < kSlots; ++i)
    snapshot[i] = SegmentRecord{positions[i], segments[i].requestEnd, segments[i].regionEnd};
  uint8_t header[kHeaderBytes];
  encodeHeader(snapshot, header);
  if (tempFile.writeAt(0, header, kHeaderBytes)) return true;
  noteWriteFailure();
  return false;
}

uint64_t HttpDownload::remainingBytes() {
  uint64_t missing = 0;
  for (auto& s : segments) missing += s.regionEnd - std::min(s.regionEnd, buffers.positionOf(s.position));
  return missing;
}

int32_t HttpDownload::activeThreads() {
  int32_t active = 0;
  for (int i = 0; i < threadCount; ++i)
    if (threads[i].hasHandle() && !threads[i].isFinished()) ++active;
  return active;
}

void HttpDownload::updateProgress() {
  const uint64_t speed = meter.averageSpeed();
  const int32_t active = activeThreads();
  std::u16string text = progressText(progressTemplate, static_cast<double>(speed), sizeText(speed),
                                     meter.elapsedMs(), meter.remainingMs(), active);
  record->setProgress(meter.percent(), text, TransferRates{speed, meter.remainingMs(), active});
  record->setDoneBytes(record->size() - std::min(record->size(), remainingBytes()));
}

bool HttpDownload::allIdle() {
  for (auto& t : threads)
    if (!t.isFinished()) return false;
  return true;
}

void HttpDownload::settleEndedThreads() {
  // A thread that has said its request ended is past its work: waiting for
  // its last instructions frees its handle for the next request.
  for (auto& t : threads)
    if (t.ended.exchange(false)) t.join();
}

bool HttpDownload::mayRestart(int i) {
  const HttpThread& t = threads[i];
  return t.lastResult == 0 || (t.lastResult != kHttpRangeIgnored && t.failureCount < kMaxFailures);
}

bool HttpDownload::failedOut(int i) {
  const HttpThread& t = threads[i];
  return threads[i].isFinished() && t.lastResult != 0 && t.lastResult != kHttpRangeIgnored &&
         t.failureCount >= kMaxFailures;
}

void HttpDownload::rest(int i) {
  HttpThread& t = threads[i];
  if (!t.resting) {
    // Its unfinished request goes back to its region, where others take it over.
    segments[i].requestEnd = buffers.positionOf(segments[i].position);
    t.resting = true;
    t.restTick = currentTick();
    t.restMs = 0;
    return;
  }
  const uint32_t now = currentTick();
  t.restMs += static_cast<uint32_t>(now - t.restTick);
  t.restTick = now;
  if (t.restMs > static_cast<uint64_t>(i + 1) * kRestStepMs) {
    t.resting = false;
    t.restMs = 0;
    t.lastResult = 0;
    t.failureCount = 0;
  }
}

bool HttpDownload::nextUrl(std::u16string& out) {
  DownloadRecord& rec = *record;
  if (rec.goodLinks.empty()) rec.goodLinks.swap(rec.usedLinks);
  if (rec.goodLinks.empty()) return false;
  out = rec.goodLinks.front();
  rec.goodLinks.erase(rec.goodLinks.begin());
  rec.usedLinks.push_back(out);
  return true;
}

bool HttpDownload::startThread(int i, uint64_t position, uint64_t end) {
  HttpThread& t = threads[i];
  if (stopping || end <= position) return false;
  std::u16string url;
  if (!nextUrl(url)) return false;
  t.url = url;
  t.start = position;
  t.length = end - position;
  t.fileSize = record->size();
  t.received = 0;
  // The thread is not running: its signal is free to reset, before the flag
  // is read, so that a stop coming meanwhile is not lost.
  t.stopSignal.reset();
  t.stopFlag = stopping.load();
  if (t.stopFlag) t.stopSignal.stop();
  t.ended = false;
  t.lastResult = 0;
  return t.TempThread::start();
}

bool HttpDownload::resumeSlot(int i) {
  const uint64_t position = buffers.positionOf(segments[i].position);
  if (segments[i].requestEnd <= position) return false;
  return startThread(i, position, segments[i].requestEnd);
}

bool HttpDownload::assignSlot(int i) {
  if (record->goodLinks.empty() && record->usedLinks.empty()) return false;
  const uint64_t most = static_cast<uint64_t>(chunkMiB) * kMiB;
  SegmentRecord& s = segments[i];
  const uint64_t rem = s.regionEnd - s.requestEnd;
  if (rem > 0) {
    buffers.setPosition(s.position, s.requestEnd);
    s.requestEnd = s.requestEnd + std::min(rem, most);
  } else {
    int largest = -1;
    uint64_t amount = 0;
    for (int l = 0; l < kSlots; ++l) {
      const uint64_t left = segments[l].regionEnd - segments[l].requestEnd;
      if (left > amount) {
        amount = left;
        largest = l;
      }
    }
    if (largest < 0) return false;
    SegmentRecord& l = segments[largest];
    buffers.setPosition(s.position, l.requestEnd);
    s.requestEnd = l.requestEnd + std::min(amount, most);
    s.regionEnd = l.regionEnd;
    l.regionEnd = l.requestEnd;  // l keeps only its current request
  }
  return startThread(i, buffers.positionOf(s.position), s.requestEnd);
}

bool HttpDownload::startThreads() {
  bool started = false;
  for (int i = 0; i < threadCount && !stopping; ++i) {
    if (!threads[i].isFinished() || threads[i].resting || !mayRestart(i)) continue;
    if (resumeSlot(i) || assignSlot(i)) started = true;
  }
  return started;
}

void HttpDownload::stopThreads() {
  for (auto& t : threads) {
    t.stopFlag = true;
    t.stopSignal.stop();
  }
  buffers.close();
  // Each wait ends when that thread does: a stopped request ends at its
  // next block or receive time-out.
  for (auto& t : threads) t.join();
}

HttpDownload::FirstBytes HttpDownload::fetchFirstBytes(uint64_t count) {
  SegmentRecord& s = segments[0];
  for (int attempt = 0; attempt < kFirstBytesAttempts; ++attempt) {
    if (attempt > 0) buffers.pauseUnlessClosed(kFirstBytesRetryMs);
    if (stopping) return FirstBytes::Stopped;
    buffers.take(0);
    buffers.release();  // a partial earlier try is dropped, never written
    buffers.setPosition(s.position, 0);
    s.requestEnd = count;
    s.regionEnd = count;
    if (!startThread(0, 0, count)) return stopping ? FirstBytes::Stopped : FirstBytes::NotWhole;
    // The only request: its end is the thread's.
    threads[0].join();
    threads[0].ended = false;
    // Complete only when every one of the bytes arrived, in order.
    HttpThreadBank* chain = buffers.take(0);
    uint64_t expected = 0;
    for (HttpThreadBank* b = chain; b && b->position() == expected; b = b->next()) expected += b->size();
    firstBytesGot_ = std::max(firstBytesGot_, std::min(expected, count));
    firstBytesResult_ = threads[0].lastResult;
    const bool ok =
        threads[0].lastResult == 0 && expected == count && buffers.positionOf(s.position) == count;
    const bool written = ok && writeChain(chain);
    buffers.release();
    if (written) return FirstBytes::Written;
    if (ok) return FirstBytes::WriteFailed;  // the file cannot be written: no use asking again
  }
  return stopping ? FirstBytes::Stopped : FirstBytes::NotWhole;
}

void HttpDownload::run() {
  if (!record) {
    result = kFailed;
    return;
  }
  DownloadRecord& rec = *record;
  progressTemplate = loadResourceString(kProgressTemplate);
  rec.setStatusText(loadResourceString(kTransferText));
  const uint64_t size = rec.size();
  if (size == 0) {
    result = kFailed;
    return;
  }
  // A new download creates its temporary file while it chooses the name.
  platform::createFolderTree(platform::withTrailingSeparator(rec.dir));
  if (!chooseTarget()) {
    logWork(
        WorkRecord(kWorkError).set(kFieldUrl, rec.link).set(kFieldParam, rec.shared(&DownloadRecord::name)));
    result = kCannotOpen;
    return;
  }
  chooseThreadCount();
  chunkMiB = size < 16 * kMiB ? 1 : size < 32 * kMiB ? 2 : 4;
  tempPath_ = rec.shared(&DownloadRecord::file) + kTempSuffix;

  // A link under the temporary file's name is never followed.
  if (!tempFile.isOpen() && !tempFile.open(tempPath_, platform::Access::ReadWrite, platform::ShareNone,
                                           platform::Disposition::OpenAlways, platform::HintNoLinks)) {
    logWork(WorkRecord(kWorkError).set(kFieldUrl, rec.link).set(kFieldParam, tempPath_));
    result = kCannotOpen;
    return;
  }
  uint64_t oldSize = 0;
  if (!tempFile.size(oldSize)) {
    tempFile.close();
    result = kCannotSize;
    return;
  }
  // What the file still has to grow by must fit on its disk; a size that
  // does not (a mirror claiming a terabyte) is neither reserved nor fetched.
  uint64_t room = 0;
  if (oldSize < size && platform::freeSpace(platform::withTrailingSeparator(rec.dir), room) &&
      room < size - oldSize) {
    tempFile.close();
    noRoom_ = room;
    result = kNoRoom;
    return;
  }
  if (oldSize != size && !tempFile.resize(size)) {
    noteWriteFailure();
    tempFile.close();
    if (diskFull_) platform::freeSpace(platform::withTrailingSeparator(rec.dir), noRoom_);
    result = diskFull_ ? kNoRoom : kCannotSize;
    return;
  }

  bool error = false;
  bool refused = false;
  FirstBytes first = FirstBytes::Stopped;
  if (size <= kHeaderBytes) {
    // No room for a header: the whole file is the last request.
    meter.start(size, 0);
    first = fetchFirstBytes(size);
    error = first != FirstBytes::Written;
  } else {
    prepareSegments(oldSize);
    startThreads();
    while (!stopping) {
      if (!flush(true)) {
        error = true;
        stopping = true;
        break;
      }
      updateProgress();
      for (int i = 0; i < kSlots; ++i)
        if (failedOut(i)) rest(i);
      for (auto& t : threads)
        if (t.isFinished() && t.lastResult == kHttpRangeIgnored) refused = true;
      if (refused) {
        stopping = true;
        break;
      }
      settleEndedThreads();
      if (!startThreads() && allIdle()) break;
      buffers.waitForWork(passMs);
    }
    if (stopping) stopThreads();
    if (!error) error = !flush(true);
    // Never finish a file whose regions are not all in it: a slot that still
    // rests, or a retry that found no link, ends the transfer with 5 and the
    // next attempt resumes from the header.
    if (!stopping && !error && remainingBytes() != 0) error = true;
    if (!stopping && !error) {
      first = fetchFirstBytes(kHeaderBytes);
      error = first != FirstBytes::Written;
    }
  }
  const bool complete = !stopping && !error && !refused;
  if (complete) rec.setProgress(100.0, u"");
  tempFile.close();
  if (refused) {
    result = kRangeRefused;
  } else if (complete) {
    result = kComplete;
  } else if (error && diskFull_) {
    // A full disk does not empty itself: asking again would only fail again.
    platform::freeSpace(platform::withTrailingSeparator(rec.dir), noRoom_);
    logWork(WorkRecord(kWorkError).set(kFieldUrl, rec.link).set(kFieldParam, tempPath_));
    result = kNoRoom;
  } else if (first == FirstBytes::NotWhole) {
    result = kFirstBytesMissing;
  } else {
    if (error) logWork(WorkRecord(kWorkDisconnect).set(kFieldUrl, rec.link));
    result = kFailed;
  }
}

std::u16string HttpDownload::failureDetail() const {
  switch (result.load()) {
    case kComplete: return {};
    case kCannotOpen: return u"the temporary file cannot be opened: " + tempPath_;
    case kCannotSize: return u"the temporary file cannot be sized: " + tempPath_;
    case kRangeRefused: return u"a server answered a byte range with the whole file";
    case kNoRoom:
      if (diskFull_) return u"its disk is full (" + sizeText(noRoom_) + u" free) while writing: " + tempPath_;
      return u"the file needs " + sizeText(record ? record->size() : 0) + u", its disk has " +
             sizeText(noRoom_) + u" free: " + tempPath_;
    case kFirstBytesMissing: {
      const uint64_t count = std::min<uint64_t>(kHeaderBytes, record ? record->size() : kHeaderBytes);
      std::u16string detail = u"the server never sent the file's first " + decimalU(count) +
                              u" bytes whole (at most " + decimalU(firstBytesGot_) + u")";
      if (firstBytesResult_ != 0) detail += u": HTTP " + httpResultName(firstBytesResult_);
      return detail;
    }
    default: break;
  }
  // The requests' own results, each named once.
  std::u16string detail;
  for (const auto& t : threads) {
    if (t.lastResult == 0) continue;
    const std::u16string name = httpResultName(t.lastResult);
    if (detail.find(name) != std::u16string::npos) continue;
    detail += detail.empty() ? u"HTTP " : u", ";
    detail += name;
  }
  return detail;
}

}  // namespace brevlin
