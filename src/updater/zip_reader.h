// Reads the unscrambled archive with minizip's unzip code, through the file
// the updater holds (so nobody can change the archive between its checks
// and its unpacking).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/package.h"
#include "updater/update_files.h"

namespace brevlin::updater {

class ZipReader {
 public:
  ZipReader() = default;
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive held in file (which must outlive the reader).
  bool open(UpdateFile& file);
  void close();

  // The names of all entries in archive order. EntryName when a name is
  // longer than 31 bytes or unsafe (safeEntryName), NoEntries for an empty
  // archive, ArchiveOpen when the directory cannot be walked.
  UpdateError listEntries(std::vector<std::string>& names);

  // Walks the entries in archive order and unpacks each one that select
  // accepts to folder + its name: it is written under a temporary name and
  // renamed over the old file only when complete. A file that cannot be
  // created or replaced is skipped and counts as unpacked; an entry that
  // cannot be opened or read, or a short write, stops the walk with Entry
  // and leaves the old file untouched. Call listEntries first: the names
  // are taken as it checked them.
  UpdateError unpackEntries(const std::function<bool(const std::string&)>& select, UpdateFiles& files,
                            const std::string& folder);

  // Reads the named entry into memory (at most limit bytes); false on error.
  bool readEntry(const std::string& name, std::string& out, size_t limit);

 private:
  UpdateError unpackCurrent(const std::string& name, UpdateFiles& files, const std::string& folder);
  // Copies the open entry in blocks of up to 1024 bytes; false on a read
  // or inflate error or when sink refuses a block.
  bool copyCurrent(const std::function<bool(const char*, size_t)>& sink);
  bool currentName(std::string& name);

  void* zip_ = nullptr;
  UpdateFile* file_ = nullptr;
};

}  // namespace brevlin::updater
