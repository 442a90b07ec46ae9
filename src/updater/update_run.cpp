#include "updater/update_run.h"

#include <cstring>

#include "updater/zip_reader.h"

namespace brevlin::updater {

namespace {

constexpr size_t kVersionLimit = 16;
constexpr size_t kPublisherLimit = 64;

// The text of a small file up to its first zero byte; empty when the file
// is missing, unreadable or not smaller than limit.
std::string smallText(UpdateFiles& files, const std::string& path, size_t limit) {
  std::string bytes;
  if (!readSmallFile(files, path, limit, bytes)) return {};
  return bytes.substr(0, bytes.find('\0'));
}

void recordVersion(UpdaterHost& host, const std::string& program) {
  UpdateFiles& files = host.files();
  const std::string version = smallText(files, program + "version.bvu", kVersionLimit);
  if (!version.empty()) {
    std::string previous;
    if (host.readUninstallValue(kDisplayVersion, previous)) {
      // The client reads and deletes it at its next start. A file or link
      // planted under this name is replaced, never written through.
      if (auto old = files.createPrivate(host.tempFolder() + "brevlin.old")) {
        old->write(previous.data(), previous.size());
      }
    }
    host.writeUninstallValue(kDisplayVersion, version);
  }
  const std::string publisher = smallText(files, program + "company.bvu", kPublisherLimit);
  if (!publisher.empty()) host.writeUninstallValue(kPublisher, publisher);
}

}  // namespace

UpdateOutcome runUpdate(UpdaterHost& host, const UpdateOptions& options) {
  UpdateOutcome out;
  UpdateFiles& files = host.files();
  const std::string program = host.programFolder();

  std::string installed;
  if (host.readUninstallValue(kDisplayVersion, installed) && installed.compare(kLegacyVersion) >= 0) {
    out.legacyLocation = false;
  }
  const std::string folder =
      out.legacyLocation ? host.windowsFolder() + "Temp" + host.pathSeparator() : host.tempFolder();
  const std::string packagePath = folder + (out.legacyLocation ? "brevlin.upd" : "brevlin.bvd");
  const std::string archivePath = folder + "brevlin.pak";

  std::unique_ptr<UpdateFile> package;
  const OpenResult opened = files.openRead(packagePath, package);
  if (opened == OpenResult::NotFound) {
    // Nothing to install is not an error, and no file is touched.
    out.success = true;
    host.showProgress(100);
    return out;
  }

  auto fail = [&](UpdateError e) { out.error = e; };
  if (opened != OpenResult::Ok) fail(UpdateError::PackageOpen);
  if (out.error == UpdateError::None) {
    // The archive is held privately from its creation to its deletion, so
    // what is unpacked is what was checked.
    std::unique_ptr<UpdateFile> archive;
    UnscrambleResult unscrambled;
    uint64_t size = 0;
    if (!package->size(size) || size == 0 || size > kMaxPackageSize) {
      fail(UpdateError::PackageSize);
    } else if (size < kHeaderSize) {
      fail(UpdateError::PackageSize);  // no header: fail before any file is written
    } else if (!(archive = files.createPrivate(archivePath))) {
      fail(UpdateError::ArchiveCreate);
    } else {
      host.showProgress(10);
      unscrambled = unscramblePackage(*package, *archive, options.keyX, options.keyY);
      package.reset();
      if (unscrambled.error != UpdateError::None) fail(unscrambled.error);
    }
    package.reset();

    if (out.error == UpdateError::None) {
      host.showProgress(30);
      host.showProgress(50);
      host.showProgress(60);
      fail(packageVerdict(unscrambled, options.mask));
    }

    ZipReader zip;
    std::vector<std::string> names;
    if (out.error == UpdateError::None && !zip.open(*archive)) fail(UpdateError::ArchiveOpen);
    // Every name is checked before anything is written.
    if (out.error == UpdateError::None) {
      const UpdateError e = zip.listEntries(names);
      if (e != UpdateError::None) fail(e);
    }
    if (out.error == UpdateError::None && !options.skipUpdaterEntries) {
      const UpdateError e = zip.unpackEntries(
          [&](const std::string& name) {
            if (!isUpdaterEntry(name)) return false;
            out.updaterOnly = true;
            return true;
          },
          files, program);
      if (e != UpdateError::None) fail(e);
    }
    if (out.error == UpdateError::None && !out.updaterOnly) {
      const UpdateError e = zip.unpackEntries(
          [&](const std::string& name) {
            if (isUpdaterEntry(name)) return false;
            if (name == "autorun.bat") out.hasAutorun = true;
            return true;
          },
          files, program);
      if (e != UpdateError::None) fail(e);
    }
    zip.close();
  }

  if (!out.updaterOnly) files.remove(packagePath);
  files.remove(archivePath);

  out.success = out.error == UpdateError::None;
  if (out.success && !out.updaterOnly) {
    files.remove(host.startupFolder() + "Brevlin.lnk");
    recordVersion(host, program);
  }
  host.showProgress(100);
  return out;
}

void finishUpdate(UpdaterHost& host, const UpdateOutcome& outcome, const std::string& thanksUrl) {
  if (outcome.success) {
    host.sleepMs(1000);
  } else {
    host.showFailure();
  }
  host.closeWindow();
  if (outcome.success && !outcome.updaterOnly) {
    host.startProgram("open", "rundll32.exe", "url.dll,FileProtocolHandler " + thanksUrl, true);
  }
  if (outcome.success && outcome.updaterOnly) {
    host.startProgram(nullptr, "update.bat", {}, false);
  } else if (outcome.success && outcome.hasAutorun) {
    host.startProgram(nullptr, "autorun.bat", {}, false);
  } else {
    host.startProgram(nullptr, "brevlin.exe", {}, true);
  }
}

std::string thanksPageUrl(const std::string& webHost) { return "http://" + webHost + "/?page=thanks"; }

}  // namespace brevlin::updater
