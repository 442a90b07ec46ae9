// Registry string values. On Windows these are real registry values; on POSIX
// a file-backed stand-in: one text file (default
// $XDG_CONFIG_HOME/Brevlin/registry.txt, or the file named by the environment
// variable BREVLIN_REGISTRY) with lines  HIVE\key\path|name=value  in UTF-8,
// where HIVE is HKLM or HKCU. The file is read and rewritten (through a
// temporary file and a rename) on every call. In the stand-in every key
// opens; key paths cannot hold '|', names cannot hold '=', and values are one
// line (writes that break these rules fail); other lines are kept as they are.
#pragma once

#include <string>

namespace brevlin::platform {

enum class Hive { LocalMachine, CurrentUser };

enum class RegResult {
  Ok,
  KeyFailed,  // the key cannot be opened (or created, for writes)
  Missing,    // the value does not exist
  WrongType,  // the value is not a string (REG_SZ)
  TooLong,    // the value does not fit the caller's byte limit
  WriteFailed,
};

// No byte limit: the value is read whatever its length.
inline constexpr unsigned kAnyLength = 0xFFFFFFFFu;

// Reads a REG_SZ value. maxBytes is the buffer size in bytes as the caller
// would pass it to the system, terminator included (UTF-16: 2 bytes each),
// or kAnyLength.
RegResult regReadString(Hive hive, const std::u16string& key, const std::u16string& name, std::u16string& out,
                        unsigned maxBytes);
RegResult regWriteString(Hive hive, const std::u16string& key, const std::u16string& name,
                         const std::u16string& value);
RegResult regDeleteValue(Hive hive, const std::u16string& key, const std::u16string& name);
// Whether the key can be opened for reading and writing.
bool regKeyOpens(Hive hive, const std::u16string& key);

}  // namespace brevlin::platform
