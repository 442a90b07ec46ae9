#include "core/pinfile.h"

#include "core/config_store.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/folders.h"

namespace brevlin {

std::u16string takePinFile(const std::u16string& tempFolder) {
  const std::u16string path = platform::withTrailingSeparator(tempFolder) + kPinFileName;
  std::u16string text;
  {
    platform::File f;
    uint64_t size = 0;
    if (f.open(path, platform::Access::Read, platform::ShareRead, platform::Disposition::OpenExisting) &&
        f.size(size) && size >= 1 && size <= kPinMaxBytes) {
      char bytes[kPinMaxBytes];
      size_t have = 0;
      while (have < size) {
        const int64_t got = f.read(bytes + have, static_cast<size_t>(size) - have);
        if (got <= 0) break;
        have += static_cast<size_t>(got);
      }
      // Without the line break or blanks an installer may have written:
      // the stored code must read back as it is.
      if (have == size) text = storableText(platform::fromAnsi(bytes, have));
    }
  }  // closed before the delete
  platform::deleteFile(path);
  return text;
}

std::u16string applyPinFile(ConfigStore& store, const std::u16string& tempFolder) {
  std::u16string text = takePinFile(tempFolder);
  if (!text.empty() && !store.has(u"pin")) store.setText(u"pin", text);
  return text;
}

}  // namespace brevlin
