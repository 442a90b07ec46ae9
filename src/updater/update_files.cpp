#include "updater/update_files.h"

namespace brevlin::updater {

bool readSmallFile(UpdateFiles& files, const std::string& path, size_t limit, std::string& out) {
  out.clear();
  std::unique_ptr<UpdateFile> file;
  if (files.openRead(path, file) != OpenResult::Ok) return false;
  uint64_t size = 0;
  if (!file->size(size) || size >= limit) return false;
  out.resize(static_cast<size_t>(size));
  if (size > 0 && file->read(out.data(), out.size()) != static_cast<int64_t>(size)) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace brevlin::updater
