// The package format: names, the skip switch, unscrambling, the masked
// digest and the signature.
#include <gtest/gtest.h>

#include <cstring>

#include "update_public_key.h"
#include "updater/package.h"
#include "updater_fixtures.h"

namespace brevlin::updater {
namespace {

// An in-memory file.
class MemoryFile : public UpdateFile {
 public:
  explicit MemoryFile(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  bool size(uint64_t& out) override {
    out = bytes_.size();
    return true;
  }
  int64_t read(void* buffer, size_t n) override {
    const size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, k);
    pos_ += k;
    return static_cast<int64_t>(k);
  }
  bool write(const void* buffer, size_t n) override {
    bytes_.append(static_cast<const char*>(buffer), n);
    return true;
  }
  bool seek(uint64_t position) override {
    pos_ = static_cast<size_t>(position);
    return position <= bytes_.size();
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

std::string plainArchive(std::string_view package) {
  std::string out;
  for (size_t i = kHeaderSize; i < package.size(); ++i) {
    out.push_back(static_cast<char>(package[i] ^ package[(i - kHeaderSize) % kHeaderSize]));
  }
  return out;
}

UnscrambleResult unscramble(std::string_view package, std::string* archiveOut = nullptr) {
  MemoryFile in{std::string(package)};
  MemoryFile archive;
  auto r = unscramblePackage(in, archive, kUpdateKeyX, kUpdateKeyY);
  if (archiveOut) *archiveOut = archive.bytes();
  return r;
}

TEST(UpdatePackage, EntryNames) {
  const char* good[] = {
      "brevlin.exe", "update.bat", "Update.txt", "a.b.c", "com10.txt",
      "console.log", "nul_file",   "lpt.txt",    "x.",    "nnnnnnnnnnnnnnnnnnnnnnnnnnn.txt"};
  for (const char* name : good) EXPECT_TRUE(safeEntryName(name)) << name;
  for (const auto& h : fixtures::kHostile) EXPECT_FALSE(safeEntryName(h.name)) << h.name;
  EXPECT_FALSE(safeEntryName(""));
  EXPECT_FALSE(safeEntryName(std::string_view("a\0b", 3)));
}

TEST(UpdatePackage, SkipSwitchIsLookedForAfterTheProgramName) {
  struct Case {
    const char* line;
    bool skip;
  } cases[] = {
      {"update.exe", false},
      {"update.exe -s", true},
      {"\"C:\\Program Files\\Brevlin\\update.exe\" -s", true},
      {"\"C:\\Program Files\\my-stuff\\update.exe\"", false},
      {"C:\\my-stuff\\update.exe", false},
      {"C:\\my-stuff\\update.exe -s", true},
      {"update.exe /x-s", true},
      {"update.exe -S", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasSkipSwitch(c.line), c.skip) << c.line;
}

TEST(UpdatePackage, UpdaterEntriesAreCaseSensitive) {
  EXPECT_TRUE(isUpdaterEntry("update.bat"));
  EXPECT_TRUE(isUpdaterEntry("update"));
  EXPECT_TRUE(isUpdaterEntry("update-helper.dll"));
  EXPECT_FALSE(isUpdaterEntry("Update.txt"));
  EXPECT_FALSE(isUpdaterEntry("updat"));
  EXPECT_FALSE(isUpdaterEntry("my-update.bat"));
}

TEST(UpdatePackage, GoodPackagesUnscrambleToTheirSignedArchive) {
  for (auto package : {fixtures::normal, fixtures::normal_stored, fixtures::two_run}) {
    std::string archive;
    const auto r = unscramble(package, &archive);
    ASSERT_EQ(r.error, UpdateError::None);
    EXPECT_EQ(archive, plainArchive(package));
    EXPECT_EQ(archive.substr(0, 2), "PK");
    EXPECT_TRUE(headerMatches(r.header, r.digest, fixtures::kMask));
    EXPECT_FALSE(headerMatches(r.header, r.digest, fixtures::kMask ^ 1));
    EXPECT_TRUE(r.signatureOk);
  }
}

TEST(UpdatePackage, ScrambleIsTheInverse) {
  const std::string archive = plainArchive(fixtures::normal);
  EXPECT_EQ(scramblePackage(archive, fixtures::kMask), fixtures::normal);
}

TEST(UpdatePackage, SignatureCases) {
  struct Case {
    const char* what;
    std::string package;
  };
  std::string archive = plainArchive(fixtures::normal);
  std::vector<Case> cases;
  cases.push_back({"unsigned", std::string(fixtures::unsigned_)});
  cases.push_back({"signed by another key", std::string(fixtures::wrong_key)});
  for (size_t at : {size_t{0}, size_t{40}, archive.size() / 2, archive.size() - 140, archive.size() - 135}) {
    // One altered byte anywhere in the signed part; the digest is made to fit.
    std::string altered = archive;
    altered[at] = static_cast<char>(altered[at] ^ 0x20);
    cases.push_back({"altered byte", scramblePackage(altered, fixtures::kMask)});
  }
  {
    std::string altered = archive;
    altered[archive.size() - 1] = altered[archive.size() - 1] == '0' ? '1' : '0';
    cases.push_back({"altered signature digit", scramblePackage(altered, fixtures::kMask)});
  }
  {
    std::string altered = archive;
    altered.insert(altered.size() - 132, "X");
    cases.push_back({"bytes inserted before the comment", scramblePackage(altered, fixtures::kMask)});
  }
  {
    std::string altered = archive;
    altered[archive.size() - 132] = 'b';  // "bVS1": wrong prefix
    cases.push_back({"wrong prefix", scramblePackage(altered, fixtures::kMask)});
  }
  cases.push_back(
      {"archive cut short", scramblePackage(archive.substr(0, archive.size() - 1), fixtures::kMask)});
  cases.push_back({"too small for a signature", scramblePackage("PK\x05\x06", fixtures::kMask)});
  for (const auto& c : cases) {
    const auto r = unscramble(c.package);
    EXPECT_EQ(r.error, UpdateError::None) << c.what;
    EXPECT_TRUE(headerMatches(r.header, r.digest, fixtures::kMask)) << c.what;
    EXPECT_FALSE(r.signatureOk) << c.what;
  }
}

TEST(UpdatePackage, SignatureCheckDoesNotDependOnChunking) {
  const std::string archive = plainArchive(fixtures::normal);
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{1024}, archive.size()}) {
    SignatureCheck check(archive.size());
    for (size_t at = 0; at < archive.size(); at += chunk) {
      check.add(reinterpret_cast<const uint8_t*>(archive.data()) + at, std::min(chunk, archive.size() - at));
    }
    EXPECT_TRUE(check.verify(kUpdateKeyX, kUpdateKeyY)) << chunk;
  }
}

TEST(UpdatePackage, HeaderAndDigestFaults) {
  std::string badHeader(fixtures::normal);
  badHeader[3] = static_cast<char>(badHeader[3] ^ 1);
  std::string badBody(fixtures::normal);
  badBody[200] = static_cast<char>(badBody[200] ^ 1);
  std::string cut(fixtures::normal.substr(0, fixtures::normal.size() - 10));
  for (const std::string& p : {badHeader, badBody, cut}) {
    const auto r = unscramble(p);
    EXPECT_EQ(r.error, UpdateError::None);
    EXPECT_FALSE(headerMatches(r.header, r.digest, fixtures::kMask));
  }
  EXPECT_EQ(unscramble("").error, UpdateError::PackageSize);
  EXPECT_EQ(unscramble("0123456789abcde").error, UpdateError::PackageSize);  // 15 bytes
  // 16 bytes: an empty archive, whose digest the header may or may not match.
  const auto empty = unscramble(std::string(16, '\x11'));
  EXPECT_EQ(empty.error, UpdateError::None);
  EXPECT_FALSE(headerMatches(empty.header, empty.digest, fixtures::kMask));
  EXPECT_FALSE(empty.signatureOk);
}

// The client's check before it offers a package: the updater's verdict,
// without an archive written anywhere.
TEST(UpdatePackage, VerifyGivesTheUpdatersVerdict) {
  std::string badHeader(fixtures::normal);
  badHeader[3] = static_cast<char>(badHeader[3] ^ 1);
  const struct {
    const char* what;
    std::string package;
    UpdateError error;
  } cases[] = {
      {"good", std::string(fixtures::normal), UpdateError::None},
      {"good, stored", std::string(fixtures::normal_stored), UpdateError::None},
      {"unsigned", std::string(fixtures::unsigned_), UpdateError::Signature},
      {"signed by another key", std::string(fixtures::wrong_key), UpdateError::Signature},
      {"header altered", badHeader, UpdateError::Digest},
      {"cut short", std::string(fixtures::normal.substr(0, fixtures::normal.size() - 10)), UpdateError::Digest},
      {"signed with another mask", scramblePackage(plainArchive(fixtures::normal), fixtures::kMask ^ 1),
       UpdateError::Digest},
      {"empty", "", UpdateError::PackageSize},
  };
  for (const auto& c : cases) {
    MemoryFile in{c.package};
    EXPECT_EQ(verifyPackage(in, kUpdateKeyX, kUpdateKeyY, fixtures::kMask), c.error) << c.what;
  }
}

}  // namespace
}  // namespace brevlin::updater
