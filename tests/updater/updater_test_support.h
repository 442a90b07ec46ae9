// A recording stand-in for the machine the updater runs on: real files in a
// scratch folder (with optional faults), a map for the uninstall entry, and
// a log of everything shown and started.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "updater/update_run.h"

namespace brevlin::updater::test {

// Wraps the system files and fails chosen operations.
class FaultyFiles : public UpdateFiles {
 public:
  explicit FaultyFiles(UpdateFiles& inner) : inner_(inner) {}
  OpenResult openRead(const std::string& path, std::unique_ptr<UpdateFile>& out) override;
  std::unique_ptr<UpdateFile> create(const std::string& path) override;
  std::unique_ptr<UpdateFile> createPrivate(const std::string& path) override;
  bool remove(const std::string& path) override { return inner_.remove(path); }
  bool replace(const std::string& from, const std::string& to) override;

  std::string refuseCreate;     // create() of this path fails
  std::string refuseReplaceTo;  // replace() onto this path fails
  std::string shortWritePath;   // writes to this path fail after writeBudget bytes
  size_t writeBudget = 0;

 private:
  UpdateFiles& inner_;
};

class RecordingHost : public UpdaterHost {
 public:
  explicit RecordingHost(const std::string& root);

  UpdateFiles& files() override { return faulty; }
  std::string tempFolder() override { return root_ + "temp/"; }
  std::string windowsFolder() override { return root_ + "windows/"; }
  std::string startupFolder() override { return root_ + "startup/"; }
  std::string programFolder() override { return root_ + "program/"; }
  char pathSeparator() override { return '/'; }

  bool readUninstallValue(const char* name, std::string& out) override;
  void writeUninstallValue(const char* name, const std::string& value) override;
  void showProgress(int percent) override { progress.push_back(percent); }
  void sleepMs(unsigned ms) override { log.push_back("sleep " + std::to_string(ms)); }
  void showFailure() override { log.push_back("failure"); }
  void closeWindow() override { log.push_back("close"); }
  void startProgram(const char* verb, const char* file, const std::string& parameters, bool shown) override;

  std::unique_ptr<UpdateFiles> system;
  FaultyFiles faulty;
  bool keyExists = true;
  std::map<std::string, std::string> registry;
  std::vector<int> progress;
  std::vector<std::string> log;

 private:
  std::string root_;
};

}  // namespace brevlin::updater::test
