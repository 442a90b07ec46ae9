#include "updater/package.h"

#include <algorithm>
#include <cstring>

namespace brevlin::updater {

const char* errorName(UpdateError error) {
  switch (error) {
    case UpdateError::None: return "none";
    case UpdateError::PackageOpen: return "package-open";
    case UpdateError::PackageSize: return "package-size";
    case UpdateError::PackageRead: return "package-read";
    case UpdateError::ArchiveCreate: return "archive-create";
    case UpdateError::ArchiveWrite: return "archive-write";
    case UpdateError::Digest: return "digest";
    case UpdateError::Signature: return "signature";
    case UpdateError::ArchiveOpen: return "archive-open";
    case UpdateError::NoEntries: return "no-entries";
    case UpdateError::EntryName: return "entry-name";
    case UpdateError::Entry: return "entry";
  }
  return "?";
}

namespace {

constexpr size_t kTailSize = kEndRecordSize + kSignatureCommentSize;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

SignatureCheck::SignatureCheck(uint64_t archiveSize)
    : archiveSize_(archiveSize),
      // Everything before the comment-length field, the last two bytes of the
      // end record, is signed.
      signedSize_(archiveSize >= kTailSize ? archiveSize - kSignatureCommentSize - 2 : 0) {}

void SignatureCheck::add(const uint8_t* data, size_t n) {
  const uint64_t start = position_;
  position_ += n;
  if (start < signedSize_) {
    sha_.add(data, static_cast<size_t>(std::min<uint64_t>(n, signedSize_ - start)));
  }
  if (archiveSize_ < kTailSize) return;
  const uint64_t tailStart = archiveSize_ - kTailSize;
  if (position_ <= tailStart) return;
  const uint64_t from = std::max(start, tailStart);
  const uint64_t until = std::min<uint64_t>(position_, archiveSize_);
  for (uint64_t i = from; i < until; ++i) tail_[i - tailStart] = data[i - start];
  tailFill_ = static_cast<size_t>(until - tailStart);
}

bool SignatureCheck::verify(const uint8_t keyX[32], const uint8_t keyY[32]) {
  if (archiveSize_ < kTailSize || position_ != archiveSize_ || tailFill_ != kTailSize) return false;
  const uint8_t* end = tail_;
  if (std::memcmp(end, "PK\x05\x06", 4) != 0) return false;
  if (le16(end + kEndRecordSize - 2) != kSignatureCommentSize) return false;
  const uint8_t* comment = end + kEndRecordSize;
  if (std::memcmp(comment, kSignaturePrefix, 4) != 0) return false;
  uint8_t signature[64];
  for (size_t i = 0; i < 64; ++i) {
    const int hi = hexValue(comment[4 + 2 * i]);
    const int lo = hexValue(comment[5 + 2 * i]);
    if (hi < 0 || lo < 0) return false;
    signature[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  uint8_t hash[32];
  if (!sha_.ok() || !sha_.finish(hash)) return false;
  return verifyP256(hash, signature, keyX, keyY);
}

UnscrambleResult unscramblePackage(UpdateFile& package, UpdateFile& archive, const uint8_t keyX[32],
                                   const uint8_t keyY[32]) {
  UnscrambleResult r;
  uint64_t size = 0;
  if (!package.size(size) || size == 0 || size > kMaxPackageSize) {
    r.error = UpdateError::PackageSize;
    return r;
  }
  if (package.read(r.header, kHeaderSize) != static_cast<int64_t>(kHeaderSize)) {
    r.error = UpdateError::PackageSize;
    return r;
  }
  const uint64_t archiveSize = size - kHeaderSize;
  Digest md5(DigestKind::Md5);
  SignatureCheck signature(archiveSize);
  uint8_t block[kBlockSize];
  uint64_t done = 0;
  while (done < archiveSize) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockSize, archiveSize - done));
    if (package.read(block, want) != static_cast<int64_t>(want)) {
      r.error = UpdateError::PackageRead;
      return r;
    }
    // Blocks are multiples of 16 long, so the key position runs on across them.
    for (size_t j = 0; j < want; ++j) block[j] ^= r.header[j % kHeaderSize];
    md5.add(block, want);
    signature.add(block, want);
    if (!archive.write(block, want)) {
      r.error = UpdateError::ArchiveWrite;
      return r;
    }
    done += want;
  }
  if (!md5.ok() || !md5.finish(r.digest)) {
    r.error = UpdateError::Digest;
    return r;
  }
  r.signatureOk = signature.verify(keyX, keyY);
  return r;
}

bool headerMatches(const uint8_t header[kHeaderSize], const uint8_t digest[kHeaderSize], uint8_t mask) {
  for (size_t i = 0; i < kHeaderSize; ++i) {
    if (static_cast<uint8_t>(header[i] ^ mask) != digest[i]) return false;
  }
  return true;
}

UpdateError packageVerdict(const UnscrambleResult& unscrambled, uint8_t mask) {
  if (unscrambled.error != UpdateError::None) return unscrambled.error;
  if (!headerMatches(unscrambled.header, unscrambled.digest, mask)) return UpdateError::Digest;
  // The updater runs what it unpacks with administrator rights: only
  // packages signed with the release key are installed.
  if (!unscrambled.signatureOk) return UpdateError::Signature;
  return UpdateError::None;
}

namespace {

// The archive of a package that is only checked: nothing is kept.
class DiscardFile : public UpdateFile {
 public:
  bool size(uint64_t& out) override {
    out = 0;
    return true;
  }
  int64_t read(void*, size_t) override { return -1; }
  bool write(const void*, size_t) override { return true; }
  bool seek(uint64_t) override { return false; }
};

}  // namespace

UpdateError verifyPackage(UpdateFile& package, const uint8_t keyX[32], const uint8_t keyY[32], uint8_t mask) {
  DiscardFile archive;
  return packageVerdict(unscramblePackage(package, archive, keyX, keyY), mask);
}

std::string scramblePackage(std::string_view archive, uint8_t mask) {
  uint8_t header[kHeaderSize];
  Digest md5(DigestKind::Md5);
  md5.add(archive.data(), archive.size());
  md5.finish(header);
  for (auto& b : header) b ^= mask;
  std::string out(reinterpret_cast<const char*>(header), kHeaderSize);
  out.reserve(kHeaderSize + archive.size());
  for (size_t i = 0; i < archive.size(); ++i) {
    out.push_back(static_cast<char>(static_cast<uint8_t>(archive[i]) ^ header[i % kHeaderSize]));
  }
  return out;
}

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsUpper(std::string_view a, std::string_view upperText) {
  if (a.size() != upperText.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upperText[i]) return false;
  }
  return true;
}

// Windows opens the device for these names whatever the extension, and it
// ignores trailing dots and blanks before it looks.
bool isDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
  static constexpr std::string_view kPlain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (auto d : kPlain) {
    if (equalsUpper(base, d)) return true;
  }
  if (base.size() == 4 && (equalsUpper(base.substr(0, 3), "COM") || equalsUpper(base.substr(0, 3), "LPT"))) {
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    // The superscript digits of the Latin-1 page count as well.
    if ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3) return true;
  }
  return false;
}

}  // namespace

bool safeEntryName(std::string_view name) {
  if (name.empty() || name.size() > kMaxEntryName) return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  if (name.find("..") != std::string_view::npos) return false;
  return !isDeviceName(name);
}

bool hasSkipSwitch(std::string_view commandLine) {
  size_t i = 0;
  while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
  // The program name: quoted, or up to the first blank.
  if (i < commandLine.size() && commandLine[i] == '"') {
    const size_t close = commandLine.find('"', i + 1);
    i = close == std::string_view::npos ? commandLine.size() : close + 1;
  } else {
    while (i < commandLine.size() && commandLine[i] != ' ' && commandLine[i] != '\t') ++i;
  }
  return commandLine.substr(i).find("-s") != std::string_view::npos;
}

bool isUpdaterEntry(std::string_view name) { return name.substr(0, 6) == "update"; }

}  // namespace brevlin::updater
