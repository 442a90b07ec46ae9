// The updater's own small file layer. The updater is a separate ANSI
// program that builds on no other module, so paths here are 8-bit texts in
// the system ANSI code page, as the Windows ANSI functions take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace brevlin::updater {

class UpdateFile {
 public:
  virtual ~UpdateFile() = default;
  virtual bool size(uint64_t& out) = 0;
  // Reads up to n bytes at the current position: the count (0 at the end)
  // or -1 on error.
  virtual int64_t read(void* buffer, size_t n) = 0;
  // Writes all n bytes; false unless all were written.
  virtual bool write(const void* buffer, size_t n) = 0;
  virtual bool seek(uint64_t position) = 0;
};

enum class OpenResult { Ok, NotFound, Failed };

class UpdateFiles {
 public:
  virtual ~UpdateFiles() = default;
  // Opens an existing file for reading.
  virtual OpenResult openRead(const std::string& path, std::unique_ptr<UpdateFile>& out) = 0;
  // Creates or truncates a file for writing.
  virtual std::unique_ptr<UpdateFile> create(const std::string& path) = 0;
  // Creates a fresh file for reading and writing that no other process can
  // open while it is held. Whatever is at the path (a file or a link planted
  // there) is removed first and never followed.
  virtual std::unique_ptr<UpdateFile> createPrivate(const std::string& path) = 0;
  virtual bool remove(const std::string& path) = 0;
  // Renames from over to, replacing an existing file.
  virtual bool replace(const std::string& from, const std::string& to) = 0;
};

// The implementation of the system the updater is built for.
std::unique_ptr<UpdateFiles> systemFiles();

// Reads a whole file of fewer than limit bytes; false when it is missing,
// unreadable or not smaller than limit.
bool readSmallFile(UpdateFiles& files, const std::string& path, size_t limit, std::string& out);

}  // namespace brevlin::updater
