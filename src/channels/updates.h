// The update check and the package download: the version file's answer
// read, versions compared, and the two workers. The checker fetches the
// version file and names the newest version and its package; the downloader
// fetches the package into the temporary folder and checks it with the
// updater's own code, so that only a package the updater will install is
// ever offered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/temp_thread.h"
#include "platform/socket.h"

namespace brevlin {

// The first line of the version file: "version,package name".
struct VersionAnswer {
  std::u16string version;     // empty after a malformed answer
  std::u16string packageUrl;  // the check URL's folder + the package name
  int32_t result = -1;        // 0, or 1 for an answer without a package name
};

// The first line of `answer` (at most 127 bytes, up to its line end, from
// the ANSI code page, trimmed), split at its first comma after the version.
VersionAnswer readVersionAnswer(std::string_view answer, std::u16string_view checkUrl);

// A version the service may name: a check that succeeded (result 0) and a
// text of digits and dots only.
bool versionValid(int32_t result, std::u16string_view version);

// Whether `version` is newer than `current`: the parts before the first dot
// compare as numbers (10.0 is newer than 9.9), the rest character by
// character (1.9 is newer than 1.71, 1.100 is not).
bool versionNewer(std::u16string_view version, std::u16string_view current);

// Fetches the version file. The owner sets the URL before start() and reads
// answer() once isFinished() says so.
class UpdatesChecker : public TempThread {
 public:
  // The version file is read into a buffer of this many bytes.
  static constexpr size_t kAnswerBytes = 1024;

  ~UpdatesChecker() override;
  void setUrl(std::u16string url) { url_ = std::move(url); }
  // -1 in the result until the first check has ended; otherwise 0, 1, or
  // the HTTP client's error code.
  const VersionAnswer& answer() const { return answer_; }
  // Any thread: a running check ends at once (its result is 98). The owner
  // joins it afterwards.
  void stop() { stop_.stop(); }

  void run() override;

 private:
  std::u16string url_;
  VersionAnswer answer_;
  platform::StopSignal stop_;
};

// Results of a package download besides 0 and the HTTP client's codes.
enum PackageResult : int32_t {
  kPackageOk = 0,
  kPackageNoLength = 300,  // not a 200 answer with its length announced
  kPackageTooLarge = 301,  // the announced length is above the cap
  kPackageBad = 302,       // not signed with the release key, or its digest is wrong
};

// Fetches the package into the target file and checks it. A failed download
// leaves no file at the target: a package that did not arrive whole or does
// not pass the updater's checks is deleted.
class UpdatesDownloader : public TempThread {
 public:
  // Far above a real package; a longer announced length is refused before
  // a byte is written.
  static constexpr uint64_t kMaxPackageBytes = 64ull << 20;

  ~UpdatesDownloader() override;
  // Before start().
  void setPackage(std::u16string url, std::u16string target) {
    url_ = std::move(url);
    target_ = std::move(target);
  }
  void setCap(uint64_t bytes) { cap_ = bytes; }
  const std::u16string& target() const { return target_; }
  // -1 until the first download has ended; then kPackageOk, an HTTP client
  // code or another PackageResult.
  int32_t result() const { return result_; }
  void stop() { stop_.stop(); }

  void run() override;

 private:
  int32_t download();

  std::u16string url_;
  std::u16string target_;
  uint64_t cap_ = kMaxPackageBytes;
  int32_t result_ = -1;
  platform::StopSignal stop_;
};

// The updater's checks of the package file at `path`: true when it would
// install it.
bool packageVerified(const std::u16string& path);

}  // namespace brevlin
