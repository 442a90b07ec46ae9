#include "platform/web_mark.h"

#include "platform/file.h"

namespace brevlin::platform {

bool markDownloaded(const std::u16string& path, const std::u16string& url) {
  // The alternate data stream of NTFS; FAT and network shares may refuse it.
  File stream;
  if (!stream.open(path + u":Zone.Identifier", Access::Write, ShareNone, Disposition::CreateAlways))
    return false;
  const std::string text = webMarkText(url);
  return stream.write(text.data(), text.size());
}

}  // namespace brevlin::platform
