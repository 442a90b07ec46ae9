// The partner identifier file "brevlin.pin": written by the installer into
// the temporary folder, read and deleted at every start.
#pragma once

#include <string>

namespace brevlin {

class ConfigStore;

inline constexpr char16_t kPinFileName[] = u"brevlin.pin";
inline constexpr unsigned kPinMaxBytes = 16;

// Reads the pin file of `tempFolder` (1 to 16 bytes of ANSI text) and
// deletes it whatever it held. Returns the text as the configuration keeps
// it (storableText: without the line break an installer may have written),
// or empty when the file is absent, empty, too large or unreadable.
std::u16string takePinFile(const std::u16string& tempFolder);

// takePinFile, and the text becomes "pin" when the configuration has none
// yet; an existing "pin" is never replaced. Returns the text read.
std::u16string applyPinFile(ConfigStore& store, const std::u16string& tempFolder);

}  // namespace brevlin
