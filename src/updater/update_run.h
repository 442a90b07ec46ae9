// One run of the updater: find the package, check and unscramble it, unpack
// its entries over the installation, record the new version in the
// uninstall entry, then restart the client (or run "update.bat" or
// "autorun.bat"). Everything the run needs from the machine comes through
// UpdaterHost, so the whole run is tested natively with a recording host;
// the Windows program supplies the real one.
#pragma once

#include <string>

#include "updater/package.h"
#include "updater/update_files.h"

namespace brevlin::updater {

inline constexpr char kUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brevlin Client";
inline constexpr char kDisplayVersion[] = "DisplayVersion";
inline constexpr char kPublisher[] = "Publisher";
inline constexpr char kFailureText[] = "Update failed. Install new version of program manually.";
inline constexpr char kCaption[] = "Brevlin client autoupdate";
inline constexpr char kLegacyVersion[] = "1.70";  // installed versions below it use the old location

class UpdaterHost {
 public:
  virtual ~UpdaterHost() = default;

  virtual UpdateFiles& files() = 0;
  // Folders, each ending in the path separator: the user's temporary folder,
  // the Windows folder, the common Startup folder, and the program folder
  // entries go to ("" for the current folder).
  virtual std::string tempFolder() = 0;
  virtual std::string windowsFolder() = 0;
  virtual std::string startupFolder() = 0;
  virtual std::string programFolder() = 0;
  virtual char pathSeparator() = 0;

  // The uninstall entry's string values. read: at most 128 bytes, a string
  // value only. write: only when the key exists; failures are silent.
  virtual bool readUninstallValue(const char* name, std::string& out) = 0;
  virtual void writeUninstallValue(const char* name, const std::string& value) = 0;

  // The progress display: text and bar, then a pause so the step is seen.
  virtual void showProgress(int percent) = 0;
  virtual void sleepMs(unsigned ms) = 0;
  virtual void showFailure() = 0;
  // Destroys the progress window and ends the message loop with code 1.
  virtual void closeWindow() = 0;
  // Starts a program through the shell without a working folder.
  virtual void startProgram(const char* verb, const char* file, const std::string& parameters,
                            bool shown) = 0;
};

struct UpdateOutcome {
  bool success = false;
  bool updaterOnly = false;  // the updater's own entries were unpacked in this run
  bool hasAutorun = false;   // "autorun.bat" was unpacked
  bool legacyLocation = true;
  UpdateError error = UpdateError::None;
};

struct UpdateOptions {
  bool skipUpdaterEntries = false;  // "-s" on the command line
  uint8_t mask = 0;
  const uint8_t* keyX = nullptr;  // the public key packages are checked with
  const uint8_t* keyY = nullptr;
};

// The run itself (the work of the first timer tick, after its pause).
UpdateOutcome runUpdate(UpdaterHost& host, const UpdateOptions& options);

// The end of the run: the pause or the failure message, the window closed,
// the thank-you page, and exactly one program started.
void finishUpdate(UpdaterHost& host, const UpdateOutcome& outcome, const std::string& thanksUrl);

// "http://" + host + "/?page=thanks"
std::string thanksPageUrl(const std::string& webHost);

}  // namespace brevlin::updater
