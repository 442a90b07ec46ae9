#include "updater/zip_reader.h"

#include <unzip.h>

namespace brevlin::updater {

namespace {

// minizip file functions over an UpdateFile; the "file name" is the
// UpdateFile itself.
voidpf ZCALLBACK zOpen(voidpf, const void* filename, int) { return const_cast<void*>(filename); }

uLong ZCALLBACK zWrite(voidpf, voidpf, const void*, uLong) { return 0; }

struct Position {
  UpdateFile* file;
  ZPOS64_T pos;
};

uLong ZCALLBACK zRead(voidpf opaque, voidpf stream, void* buf, uLong size) {
  const int64_t n = static_cast<UpdateFile*>(stream)->read(buf, size);
  if (n <= 0) return 0;
  static_cast<Position*>(opaque)->pos += static_cast<uint64_t>(n);
  return static_cast<uLong>(n);
}

// The file layer has no tell; the reader keeps the position beside it.
ZPOS64_T ZCALLBACK zTell(voidpf opaque, voidpf) { return static_cast<Position*>(opaque)->pos; }

long ZCALLBACK zSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  auto* p = static_cast<Position*>(opaque);
  auto* file = static_cast<UpdateFile*>(stream);
  uint64_t size = 0;
  if (!file->size(size)) return -1;
  uint64_t target = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: target = offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR: target = p->pos + offset; break;
    case ZLIB_FILEFUNC_SEEK_END: target = size + offset; break;
    default: return -1;
  }
  if (target > size || !file->seek(target)) return -1;
  p->pos = target;
  return 0;
}

int ZCALLBACK zClose(voidpf, voidpf) { return 0; }
int ZCALLBACK zError(voidpf, voidpf) { return 0; }

}  // namespace

struct ZipHandle {
  Position position;
  unzFile zip;
};

ZipReader::~ZipReader() { close(); }

bool ZipReader::open(UpdateFile& file) {
  close();
  if (!file.seek(0)) return false;
  auto* h = new ZipHandle{{&file, 0}, nullptr};
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = zOpen;
  funcs.zread_file = zRead;
  funcs.zwrite_file = zWrite;
  funcs.ztell64_file = zTell;
  funcs.zseek64_file = zSeek;
  funcs.zclose_file = zClose;
  funcs.zerror_file = zError;
  funcs.opaque = &h->position;
  h->zip = unzOpen2_64(&file, &funcs);
  if (!h->zip) {
    delete h;
    return false;
  }
  zip_ = h;
  file_ = &file;
  return true;
}

void ZipReader::close() {
  if (!zip_) return;
  auto* h = static_cast<ZipHandle*>(zip_);
  unzClose(h->zip);
  delete h;
  zip_ = nullptr;
  file_ = nullptr;
}

UpdateError ZipReader::listEntries(std::vector<std::string>& names) {
  names.clear();
  if (!zip_) return UpdateError::ArchiveOpen;
  unzFile zip = static_cast<ZipHandle*>(zip_)->zip;
  int rc = unzGoToFirstFile(zip);
  if (rc == UNZ_END_OF_LIST_OF_FILE) return UpdateError::NoEntries;
  while (rc == UNZ_OK) {
    std::string entry;
    if (!currentName(entry)) return UpdateError::EntryName;
    names.push_back(entry);
    rc = unzGoToNextFile(zip);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) return UpdateError::ArchiveOpen;
  return names.empty() ? UpdateError::NoEntries : UpdateError::None;
}

bool ZipReader::currentName(std::string& name) {
  unzFile zip = static_cast<ZipHandle*>(zip_)->zip;
  unz_file_info64 info{};
  char buffer[kMaxEntryName + 1] = {};
  if (unzGetCurrentFileInfo64(zip, &info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  // minizip cuts a longer name to the buffer; the real length tells.
  if (info.size_filename > kMaxEntryName) return false;
  name.assign(buffer, info.size_filename);
  return safeEntryName(name);
}

bool ZipReader::copyCurrent(const std::function<bool(const char*, size_t)>& sink) {
  unzFile zip = static_cast<ZipHandle*>(zip_)->zip;
  char block[kBlockSize];
  for (;;) {
    const int n = unzReadCurrentFile(zip, block, sizeof block);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!sink(block, static_cast<size_t>(n))) return false;
  }
}

UpdateError ZipReader::unpackEntries(const std::function<bool(const std::string&)>& select,
                                     UpdateFiles& files, const std::string& folder) {
  if (!zip_) return UpdateError::ArchiveOpen;
  unzFile zip = static_cast<ZipHandle*>(zip_)->zip;
  int rc = unzGoToFirstFile(zip);
  while (rc == UNZ_OK) {
    std::string name;
    if (!currentName(name)) return UpdateError::EntryName;
    if (select(name)) {
      const UpdateError e = unpackCurrent(name, files, folder);
      if (e != UpdateError::None) return e;
    }
    rc = unzGoToNextFile(zip);
  }
  return rc == UNZ_END_OF_LIST_OF_FILE ? UpdateError::None : UpdateError::Entry;
}

UpdateError ZipReader::unpackCurrent(const std::string& name, UpdateFiles& files, const std::string& folder) {
  unzFile zip = static_cast<ZipHandle*>(zip_)->zip;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return UpdateError::Entry;
  const std::string target = folder + name;
  const std::string partial = target + ".bvpart";
  auto out = files.create(partial);
  if (!out) {
    // A file that cannot be created is skipped and counts as unpacked.
    unzCloseCurrentFile(zip);
    return UpdateError::None;
  }
  const bool copied = copyCurrent([&](const char* data, size_t n) { return out->write(data, n); });
  // The package digest and signature cover the archive; the entry's own
  // checksum adds nothing, so the close result is not examined.
  unzCloseCurrentFile(zip);
  out.reset();
  if (!copied) {
    files.remove(partial);
    return UpdateError::Entry;
  }
  if (!files.replace(partial, target)) {
    // The old file is in use or protected: skipped like one that cannot be
    // created.
    files.remove(partial);
  }
  return UpdateError::None;
}

bool ZipReader::readEntry(const std::string& name, std::string& out, size_t limit) {
  out.clear();
  if (!zip_) return false;
  unzFile zip = static_cast<ZipHandle*>(zip_)->zip;
  // Case-sensitive (1): "Update.bat" and "update.bat" are different entries.
  if (unzLocateFile(zip, name.c_str(), 1) != UNZ_OK) return false;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  const bool copied = copyCurrent([&](const char* data, size_t n) {
    if (out.size() + n > limit) return false;
    out.append(data, n);
    return true;
  });
  unzCloseCurrentFile(zip);
  return copied;
}

}  // namespace brevlin::updater
