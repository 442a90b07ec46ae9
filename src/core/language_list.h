// The language list file: which language libraries the client offers, with
// each library's size and MD5 so that a damaged or foreign installation is
// refused at start-up. It lies in the program's folder under a name that
// the program puts together at run time; its content is scrambled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevlin {

struct LanguageEntry {
  std::u16string name;         // display name (settings page)
  std::u16string libraryFile;  // relative to the program's folder
  std::u16string localeId;     // Windows LCID in decimal digits
  int32_t librarySize = 0;
  std::u16string libraryDigest;  // MD5, 32 lowercase hex digits
};

// The file's longest accepted size.
inline constexpr uint64_t kLanguageListMaxBytes = 4096;

// The list file's name, put together from the build's pattern and pieces.
std::u16string languageListName();

// The 5-byte key of this build.
void languageListKey(uint8_t key[5]);

// Undoes the scrambling in place: every byte but the last is XORed with the
// key counted from the end, then each byte becomes the XOR of itself and
// all bytes before it.
void descrambleLanguageList(std::string& bytes, const uint8_t key[5]);

// The inverse of descrambleLanguageList, as the build tool writes lists.
void scrambleLanguageList(std::string& bytes, const uint8_t key[5]);

// Reads a scrambled list from memory: size limit, length field, digest and
// entry layout. Libraries are not looked at. False when anything is wrong
// or there is no entry. The descrambled copy is wiped before returning.
bool parseLanguageList(std::string_view scrambled, const uint8_t key[5], std::vector<LanguageEntry>& out);

// The library of `entry`, found in `folder`, opens and has the listed size
// and MD5 (read in pieces of 256 bytes).
bool verifyLanguageLibrary(const LanguageEntry& entry, const std::u16string& folder);

// Reads the list file of `folder` (the program's folder) and checks every
// library. False when the file is missing, unreadable, larger than 4096
// bytes, malformed, empty, or when any library fails its check.
bool readLanguageList(const std::u16string& folder, std::vector<LanguageEntry>& out);

// The index of the first entry whose locale id is `lcid` in decimal; -1
// when none matches.
int defaultLanguageIndex(const std::vector<LanguageEntry>& languages, uint32_t lcid);

// The entry to load for the stored index: out-of-range indexes select the
// first entry. -1 for an empty list.
int languageToLoad(const std::vector<LanguageEntry>& languages, int64_t stored);

// The display names joined with "," in list order (for the settings page).
std::u16string languageNames(const std::vector<LanguageEntry>& languages);

}  // namespace brevlin
