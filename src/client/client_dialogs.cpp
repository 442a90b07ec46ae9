// What the dialogs hand over to the core: the account lists they offer,
// the download dialog's links, the destination chooser's files, the
// registration of a new account and the confirmed settings sheet.
#include <string>

#include "client/client_core.h"
#include "core/resources.h"
#include "core/startup.h"
#include "download/download_network.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "service/registration.h"
#include "upload/upload_network.h"

namespace brevlin {

namespace {

// The keys of the groups that `take` accepts, in group order.
template <typename Take>
std::vector<std::u16string> groupKeys(const Network& uploads, Take take) {
  std::vector<std::u16string> keys;
  for (size_t g = 0; g < uploads.groupCount(); ++g) {
    const UploadGroup* group = uploads.groupAt(static_cast<int64_t>(g));
    if (take(*group)) keys.push_back(group->accountKey());
  }
  return keys;
}

}  // namespace

std::vector<std::u16string> ClientCore::connectedAccounts() const {
  if (!created()) return {};
  return groupKeys(*uploads_, [](const UploadGroup& g) { return g.state == kGroupConnected; });
}

std::vector<std::u16string> ClientCore::chooserAccounts() const {
  if (!created()) return {};
  return groupKeys(*uploads_, [](const UploadGroup& g) { return g.state != kGroupClosing; });
}

bool ClientCore::hasGroups() const { return !chooserAccounts().empty(); }

size_t ClientCore::filesLeaving(const std::vector<StoredAccount>& accounts) const {
  if (!created()) return 0;
  size_t files = 0;
  for (size_t g = 0; g < uploads_->groupCount(); ++g) {
    const UploadGroup* group = uploads_->groupAt(static_cast<int64_t>(g));
    if (group->state != kGroupClosing && findAccount(accounts, group->accountKey()) < 0)
      files += group->fileCount();
  }
  return files;
}

size_t ClientCore::addLinks(const std::vector<std::u16string>& links, const std::u16string& folder,
                            const std::u16string& account, const std::u16string& premium) {
  if (!created()) return 0;
  const std::u16string hosts = loadString(res::kServiceHosts);
  size_t refused = 0;
  for (const std::u16string& link : links) {
    if (!passesLinkTest(link)) continue;
    DownloadRequest request;
    request.link = link;
    request.dir = platform::withTrailingSeparator(folder);
    request.premiumCode = premium;
    request.accountName = account;
    request.isServiceLink = isServicePageLink(link, hosts);
    const bool added = downloads_->addDownload(request);
    if (!added) ++refused;
    report(added ? CoreReport::kQueued : CoreReport::kAlreadyQueued, link, request.dir);
  }
  deliver();
  return refused;
}

void ClientCore::uploadRowsTo(const std::vector<uint64_t>& ids, const std::u16string& key) {
  if (!created() || key.empty()) return;
  for (uint64_t id : ids) {
    const TransferRow* row = rows_.find(id);
    if (!row) continue;
    if (!row->upload) {
      if (row->finished && !row->file.empty() && platform::fileExists(row->file))
        placeUpload(row->file, key, key);
      continue;
    }
    const std::u16string path = row->key;
    const UploadGroup* holder = nullptr;
    const UploadFile* file = nullptr;
    for (size_t g = 0; g < uploads_->groupCount() && !holder; ++g) {
      const UploadGroup* group = uploads_->groupAt(static_cast<int64_t>(g));
      const int32_t at = group->findFile(path);
      if (at >= 0) {
        holder = group;
        file = group->fileAt(static_cast<size_t>(at));
      }
    }
    if (!holder) {
      // On the delayed list: it goes to the account's group, or waits for it.
      placeUpload(path, key, key);
    } else if (holder->accountKey() != key && file->state() == kUpWaitConnection && !moving_.count(path)) {
      // Still waiting for its own account's connection: it leaves that
      // group, and joins the chosen one once it has gone (finishMoves).
      moving_[path] = key;
      uploads_->removeFile(path);
    }
  }
  deliver();
}

bool ClientCore::beginRegistration(const std::u16string& email, const std::u16string& project) {
  if (!registration_) registration_ = std::make_unique<Registration>();
  return registration_->begin(loadString(res::kServiceUrl), email, project);
}

bool ClientCore::registrationEnded() const { return !registration_ || registration_->isFinished(); }

int32_t ClientCore::finishRegistration(std::u16string& message) {
  message.clear();
  if (!registration_ || !registration_->isFinished()) return kRegistrationNotRun;
  const std::unique_ptr<Registration> done = std::move(registration_);
  const int32_t result = done->result();
  message = registrationMessage(result, done->email(), done->password(),
                                [](unsigned id) { return loadString(id); });
  if (result == kRegistered) {
    StoredAccount entry;
    entry.name = done->email();
    entry.login = done->email();
    entry.hash = passwordHash(done->password());
    entry.project = done->project();
    entry.autoConnect = true;
    cleanAccount(entry);
    appendAccount(store_, entry);
    // The service shows the password this once: the account reaches the
    // file before anything else can go wrong.
    saveConfig();
  }
  deliver();
  return result;
}

ClientCore::SettingsApplied ClientCore::applySettings(const Settings& confirmed, int32_t autostartBefore) {
  SettingsApplied applied;
  const Settings before = settings_;
  settings_ = confirmed;
  settings_.languageNames = before.languageNames;
  settings_.updateInterval = before.updateInterval;
  settings_.destdir =
      confirmed.destdir.empty() ? before.destdir : platform::withTrailingSeparator(confirmed.destdir);
  if ((confirmed.autostart != 0) != (autostartBefore != 0))
    applied.autostartResult = confirmed.autostart != 0 ? autostartEnable() : autostartDisable();
  saveSettings(store_, settings_);
  // What the engines will read, not what was typed.
  settings_.upload = uploadSlots(store_);
  settings_.download = downloadSlots(store_);
  settings_.attempts = retryAttempts(store_);
  settings_.timeout = readSetting(store_, kTimeoutSeconds);
  settings_.timeoutatt = timeoutAttempts(store_);
  applied.hideChanged = settings_.system != before.system || settings_.hidden != before.hidden ||
                        settings_.links != before.links;
  store_.setInt(u"lang", settings_.language);
  applied.languageChanged = settings_.language != before.language;
  applied.watchClipboard = settings_.spylinks != 0;
  applied.pollReports = settings_.reports != 0;
  saveConfig();
  deliver();
  return applied;
}

}  // namespace brevlin
