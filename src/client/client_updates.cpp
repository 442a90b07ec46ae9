#include "client/client_updates.h"

#include "brevlin_settings.h"
#include "channels/updates.h"
#include "client/client_core.h"
#include "core/text.h"
#include "framework/work_record.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace brevlin {

namespace {

constexpr char16_t kAutoUpdateKey[] = u"autoupdate";
constexpr char16_t kPackageName[] = u"brevlin.bvd";
constexpr char16_t kUpdaterName[] = u"update.exe";

}  // namespace

struct ClientUpdates::State {
  UpdatesChecker checker;
  UpdatesDownloader downloader;
  bool automatic = false;  // the running or last check was the program's own
  int32_t minutes = 0;     // since the last periodic check
  // The package of the version last found newer: what the download fetches,
  // whatever a later check is doing with the checker meanwhile.
  std::u16string offeredUrl;
};

ClientUpdates::ClientUpdates(ClientCore& core) : core_(core), state_(std::make_unique<State>()) {}

// The workers stop and are waited for as they go.
ClientUpdates::~ClientUpdates() = default;

UpdateNotice ClientUpdates::beginCheck(bool automatic) {
  UpdateNotice notice;
  if (!state_->downloader.isFinished()) {
    notice.kind = UpdateNotice::kBusy;
    return notice;
  }
  state_->automatic = automatic;
  // A check still running goes on; only the flag is new.
  if (state_->checker.isFinished()) {
    state_->checker.setUrl(loadString(res::kVersionFileUrl));
    state_->checker.start();
  }
  return notice;
}

bool ClientUpdates::checkEnded() { return state_->checker.isFinished(); }

UpdateNotice ClientUpdates::checkFinished(bool popup) {
  UpdateNotice notice;
  if (!state_->checker.isFinished()) return notice;
  const VersionAnswer& answer = state_->checker.answer();
  const bool valid = versionValid(answer.result, answer.version);
  if (valid && versionNewer(answer.version, fromLatin1(settings::kVersionText))) {
    state_->offeredUrl = answer.packageUrl;
    notice.version = answer.version;
    int32_t autoUpdate = 0;
    core_.store().getInt(kAutoUpdateKey, autoUpdate);
    // A download that was agreed to once goes on without a question, also
    // after an automatic check.
    notice.kind = autoUpdate != 0 ? UpdateNotice::kDownloadNow : UpdateNotice::kOffer;
    notice.popup = popup && notice.kind == UpdateNotice::kOffer;
    return notice;
  }
  // The program's own checks say nothing unless they find something.
  if (state_->automatic) return notice;
  notice.kind = valid ? UpdateNotice::kLatest : UpdateNotice::kFailed;
  notice.popup = popup;
  return notice;
}

bool ClientUpdates::minuteTick() {
  if (++state_->minutes <= core_.settings().updateInterval) return false;
  state_->minutes = 0;
  return true;
}

bool ClientUpdates::beginDownload() {
  if (!state_->downloader.isFinished() || state_->offeredUrl.empty()) return false;
  const std::u16string target = packagePath();
  if (target.empty()) return false;
  core_.store().setInt(kAutoUpdateKey, 1);
  core_.saveStore();
  state_->downloader.setPackage(state_->offeredUrl, target);
  state_->downloader.start();
  return true;
}

bool ClientUpdates::downloadEnded() { return state_->downloader.isFinished(); }

bool ClientUpdates::packageReady() {
  // A failed download was deleted and is never offered; "autoupdate" stays
  // 1, so the next check downloads again without asking.
  if (!state_->downloader.isFinished() || state_->downloader.result() != kPackageOk) return false;
  core_.store().setInt(kAutoUpdateKey, 0);
  core_.saveStore();
  return true;
}

bool ClientUpdates::startUpdater() {
  const std::u16string& folder = core_.programFolder();
  if (folder.empty()) return false;
  // By its full path, in its own folder: the current folder may have moved
  // since the start (a file dialog does that) to one that holds some other
  // "update.exe".
  const std::u16string program = platform::withTrailingSeparator(folder) + kUpdaterName;
  const bool started = platform::startProgram(program, {}, folder);
  if (!started) logWork(WorkRecord(kWorkError).set(kFieldParam, u"the updater did not start: " + program));
  return started;
}

std::u16string ClientUpdates::packagePath() const {
  std::u16string temp;
  if (!platform::tempFolder(temp)) return {};
  return platform::withTrailingSeparator(temp) + kPackageName;
}

const VersionAnswer& ClientUpdates::answer() const { return state_->checker.answer(); }

void ClientUpdates::waitForWorkers() {
  state_->checker.join();
  state_->downloader.join();
}

}  // namespace brevlin
