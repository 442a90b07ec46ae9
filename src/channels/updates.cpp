#include "channels/updates.h"

#include <algorithm>

#include "brevlin_settings.h"
#include "core/text.h"
#include "framework/work_record.h"
#include "net/http_client.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "update_public_key.h"
#include "updater/package.h"

namespace brevlin {

namespace {

// Only the first line of the version file counts.
constexpr size_t kMaxLineBytes = 127;
// A package is megabytes: read in larger blocks than an answer.
constexpr size_t kPackageBlockBytes = 65536;

}  // namespace

VersionAnswer readVersionAnswer(std::string_view answer, std::u16string_view checkUrl) {
  std::string_view line = answer.substr(0, kMaxLineBytes);
  line = line.substr(0, line.find_first_of("\r\n"));
  // A zero byte ends the text as well.
  line = line.substr(0, line.find('\0'));
  const std::u16string text = trim(platform::fromAnsi(line.data(), line.size()));
  const size_t begin = std::min(text.find_first_not_of(u','), text.size());
  const size_t end = std::min(text.find(u',', begin), text.size());
  VersionAnswer out;
  const std::u16string package = end < text.size() ? text.substr(end + 1) : std::u16string();
  if (package.empty()) {
    out.result = 1;
    return out;
  }
  out.version = text.substr(begin, end - begin);
  const size_t slash = checkUrl.rfind(u'/');
  out.packageUrl = std::u16string(checkUrl.substr(0, slash == std::u16string_view::npos ? 0 : slash + 1)) + package;
  out.result = 0;
  return out;
}

bool versionValid(int32_t result, std::u16string_view version) {
  return result == 0 && !version.empty() && version.find_first_not_of(u"0123456789.") == std::u16string_view::npos;
}

namespace {

// The number before the first dot, as digits without leading zeros.
std::u16string_view majorDigits(std::u16string_view version) {
  std::u16string_view major = version.substr(0, version.find(u'.'));
  while (!major.empty() && major.front() == u'0') major.remove_prefix(1);
  return major;
}

std::u16string_view afterMajor(std::u16string_view version) {
  const size_t dot = version.find(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view() : version.substr(dot + 1);
}

}  // namespace

bool versionNewer(std::u16string_view version, std::u16string_view current) {
  // Numbers of any length: the longer one is larger, equal lengths compare
  // digit by digit.
  const std::u16string_view a = majorDigits(version), b = majorDigits(current);
  if (a.size() != b.size()) return a.size() > b.size();
  if (a != b) return a > b;
  return afterMajor(version) > afterMajor(current);
}

// ---- The checker --------------------------------------------------------------

namespace {

// The version file may go on after its first line: what does not fit is
// passed over, not an error.
class AnswerSink : public MemorySink {
 public:
  AnswerSink() : MemorySink(UpdatesChecker::kAnswerBytes) {}
  uint64_t write(const uint8_t* bytes, uint64_t count) override {
    MemorySink::write(bytes, count);
    return count;
  }
};

}  // namespace

UpdatesChecker::~UpdatesChecker() {
  stop();
  join();
}

void UpdatesChecker::run() {
  HttpClient client;
  client.setStopSignal(&stop_);
  AnswerSink sink;
  const int result = client.get(url_, &sink);
  if (result != kHttpOk) {
    answer_ = VersionAnswer{};
    answer_.result = result;
    return;
  }
  answer_ = readVersionAnswer(sink.text(), url_);
}

// ---- The downloader -----------------------------------------------------------

namespace {

// The package's answer must be a 200 that announces its length, within the
// cap: the client then reads exactly that many bytes, and a body cut short
// fails (22).
class PackageClient : public HttpClient {
 public:
  explicit PackageClient(uint64_t cap) : cap_(cap) {}
  bool onBodyStart() override {
    const int64_t length = contentLength();
    if (statusCode() != 200 || length < 0) {
      refusal_ = kPackageNoLength;
      return false;
    }
    if (static_cast<uint64_t>(length) > cap_) {
      refusal_ = kPackageTooLarge;
      return false;
    }
    started_ = true;
    return true;
  }
  // Why the body was refused (0: it was not).
  int32_t refusal() const { return refusal_; }
  bool started() const { return started_; }

 private:
  uint64_t cap_;
  int32_t refusal_ = kPackageOk;
  bool started_ = false;
};

// The package file as the updater's code reads it.
class PackageFile : public updater::UpdateFile {
 public:
  bool open(const std::u16string& path) {
    return file_.open(path, platform::Access::Read, platform::ShareRead, platform::Disposition::OpenExisting,
                      platform::HintSequential | platform::HintNoLinks);
  }
  bool size(uint64_t& out) override { return file_.size(out); }
  int64_t read(void* buffer, size_t n) override { return file_.read(buffer, n); }
  bool write(const void*, size_t) override { return false; }
  bool seek(uint64_t position) override { return file_.seek(position); }

 private:
  platform::File file_;
};

}  // namespace

bool packageVerified(const std::u16string& path) {
  PackageFile file;
  if (!file.open(path)) return false;
  return updater::verifyPackage(file, updater::kUpdateKeyX, updater::kUpdateKeyY, settings::kPackageMask) ==
         updater::UpdateError::None;
}

UpdatesDownloader::~UpdatesDownloader() {
  stop();
  join();
}

int32_t UpdatesDownloader::download() {
  PackageClient client(cap_);
  client.setStopSignal(&stop_);
  client.setBodyBlockBytes(kPackageBlockBytes);
  // Whatever is at the target goes first: a link planted there is removed,
  // never written through, and an older package is no longer there to be
  // taken for this one.
  platform::deleteFile(target_);
  FileSink sink(target_);
  const int result = client.get(url_, &sink);
  if (client.refusal() != kPackageOk) return client.refusal();
  if (result != kHttpOk) return result;
  // A redirect without a place to go is answered 0 with no body.
  if (!client.started()) return kPackageNoLength;
  return packageVerified(target_) ? kPackageOk : kPackageBad;
}

void UpdatesDownloader::run() {
  result_ = download();
  if (result_ == kPackageOk) return;
  platform::deleteFile(target_);
  logWork(WorkRecord(kWorkError)
              .set(kFieldUrl, url_)
              .set(kFieldParam, u"update package not taken: " + decimal(result_)));
}

}  // namespace brevlin
