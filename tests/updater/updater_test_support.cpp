#include "updater/updater_test_support.h"

namespace brevlin::updater::test {

namespace {

class ShortFile : public UpdateFile {
 public:
  ShortFile(std::unique_ptr<UpdateFile> inner, size_t budget) : inner_(std::move(inner)), budget_(budget) {}
  bool size(uint64_t& out) override { return inner_->size(out); }
  int64_t read(void* buffer, size_t n) override { return inner_->read(buffer, n); }
  bool write(const void* buffer, size_t n) override {
    if (n > budget_) {
      inner_->write(buffer, budget_);
      budget_ = 0;
      return false;
    }
    budget_ -= n;
    return inner_->write(buffer, n);
  }
  bool seek(uint64_t position) override { return inner_->seek(position); }

 private:
  std::unique_ptr<UpdateFile> inner_;
  size_t budget_;
};

}  // namespace

OpenResult FaultyFiles::openRead(const std::string& path, std::unique_ptr<UpdateFile>& out) {
  return inner_.openRead(path, out);
}

std::unique_ptr<UpdateFile> FaultyFiles::create(const std::string& path) {
  if (path == refuseCreate) return nullptr;
  auto file = inner_.create(path);
  if (file && path == shortWritePath) return std::make_unique<ShortFile>(std::move(file), writeBudget);
  return file;
}

std::unique_ptr<UpdateFile> FaultyFiles::createPrivate(const std::string& path) {
  if (path == refuseCreate) return nullptr;
  auto file = inner_.createPrivate(path);
  if (file && path == shortWritePath) return std::make_unique<ShortFile>(std::move(file), writeBudget);
  return file;
}

bool FaultyFiles::replace(const std::string& from, const std::string& to) {
  if (to == refuseReplaceTo) return false;
  return inner_.replace(from, to);
}

RecordingHost::RecordingHost(const std::string& root) : system(systemFiles()), faulty(*system), root_(root) {}

bool RecordingHost::readUninstallValue(const char* name, std::string& out) {
  auto it = registry.find(name);
  if (!keyExists || it == registry.end()) return false;
  out = it->second;
  return true;
}

void RecordingHost::writeUninstallValue(const char* name, const std::string& value) {
  if (keyExists) registry[name] = value;
}

void RecordingHost::startProgram(const char* verb, const char* file, const std::string& parameters,
                                 bool shown) {
  log.push_back(std::string("start ") + (verb ? verb : "-") + " " + file +
                (parameters.empty() ? "" : " " + parameters) + (shown ? " shown" : " hidden"));
}

}  // namespace brevlin::updater::test
