// The update package: a 16-byte header H, then the zip archive scrambled
// with H. H is the MD5 digest of the plain archive with each byte XOR-ed
// with the build's one-byte mask; archive byte i is stored XOR-ed with
// H[i % 16]. The archive's comment holds its signature ("BVS1" and the
// hex digits of an ECDSA P-256 signature, r then s) over the SHA-256 digest
// of every archive byte before the comment-length field of the end record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "updater/digest.h"
#include "updater/update_files.h"

namespace brevlin::updater {

inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kBlockSize = 1024;
inline constexpr size_t kMaxEntryName = 31;
inline constexpr uint64_t kMaxPackageSize = 0xFFFFFFFFull;  // below 4 GiB
inline constexpr char kSignaturePrefix[] = "BVS1";
inline constexpr size_t kSignatureCommentSize = 4 + 128;
inline constexpr size_t kEndRecordSize = 22;

// What went wrong, for the log and the tests; the user sees one message.
enum class UpdateError {
  None,
  PackageOpen,    // the package exists but cannot be opened
  PackageSize,    // empty, 4 GiB or more, or no room for the header
  PackageRead,    // a short read of the package
  ArchiveCreate,  // the archive file cannot be created
  ArchiveWrite,   // a short write of the archive
  Digest,         // the masked header does not match the archive
  Signature,      // unsigned, wrongly signed or altered archive
  ArchiveOpen,    // the unzip code refuses the archive
  NoEntries,      // the archive holds nothing
  EntryName,      // an entry name that could leave the program folder
  Entry,          // an entry that cannot be read or written
};

const char* errorName(UpdateError error);

// Collects what the signature check needs while the archive streams by:
// the SHA-256 digest of the signed bytes and the tail with the end record.
class SignatureCheck {
 public:
  explicit SignatureCheck(uint64_t archiveSize);
  void add(const uint8_t* data, size_t n);
  // True when the archive ends in an end record whose comment is a valid
  // signature of the signed bytes by the key (x, y).
  bool verify(const uint8_t keyX[32], const uint8_t keyY[32]);

 private:
  uint64_t archiveSize_;
  uint64_t signedSize_;
  uint64_t position_ = 0;
  Digest sha_{DigestKind::Sha256};
  uint8_t tail_[kEndRecordSize + kSignatureCommentSize] = {};
  size_t tailFill_ = 0;
};

struct UnscrambleResult {
  UpdateError error = UpdateError::None;
  uint8_t header[kHeaderSize] = {};
  uint8_t digest[kHeaderSize] = {};
  bool signatureOk = false;
};

// Reads the header from package, then the rest in blocks of 1024 bytes,
// unscrambles each block, digests it and writes it to archive. Checks the
// package size first. digest receives the archive's MD5; the caller
// compares it with the masked header (see headerMatches).
UnscrambleResult unscramblePackage(UpdateFile& package, UpdateFile& archive, const uint8_t keyX[32],
                                   const uint8_t keyY[32]);

// XORs the header with mask and compares it with the digest.
bool headerMatches(const uint8_t header[kHeaderSize], const uint8_t digest[kHeaderSize], uint8_t mask);

// What an unscrambled package is worth: its own error, else Digest when the
// masked header does not match the archive, else Signature when the archive
// is not signed with the key; None for a package the updater installs.
UpdateError packageVerdict(const UnscrambleResult& unscrambled, uint8_t mask);

// Checks a package as the updater will before it installs anything, without
// writing the archive anywhere: the client asks this before it offers a
// downloaded package.
UpdateError verifyPackage(UpdateFile& package, const uint8_t keyX[32], const uint8_t keyY[32], uint8_t mask);

// Builds a package from a plain archive (the inverse of unscramblePackage);
// the tests and the fuzz target use it.
std::string scramblePackage(std::string_view archive, uint8_t mask);

// An entry name the updater writes: a plain file name of at most 31 bytes
// with no path separator, no drive or stream colon, no "..", and not a
// Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$,
// with or without an extension).
bool safeEntryName(std::string_view name);

// Whether the command line (program path included, as the process got it)
// asks to skip the updater's own entries: "-s" anywhere after the program
// name.
bool hasSkipSwitch(std::string_view commandLine);

// Entries whose names begin with "update" (case-sensitive) are the
// updater's own set.
bool isUpdaterEntry(std::string_view name);

}  // namespace brevlin::updater
