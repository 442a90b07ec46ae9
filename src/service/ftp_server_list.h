// An upload group's FTP account and servers, as the service assigned them.
// FTP_PASS and FTP_LIST write them on their worker thread while the statuses
// of the group's files may read them on theirs, so every access that can
// meet a worker goes through the lock (the methods below take it).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/lock.h"

namespace brevlin {

struct FtpServerList {
  std::u16string ftpLogin;
  std::u16string ftpPassword;
  std::vector<std::u16string> available;  // FTP host names ("host" or "host:port") not yet used
  std::vector<std::u16string> used;       // names handed out since the list was last refilled

  mutable platform::Lock lock;

  void setLogin(std::u16string login, std::u16string password) {
    std::lock_guard<platform::Lock> guard(lock);
    ftpLogin = std::move(login);
    ftpPassword = std::move(password);
  }
  void loginPair(std::u16string& login, std::u16string& password) const {
    std::lock_guard<platform::Lock> guard(lock);
    login = ftpLogin;
    password = ftpPassword;
  }
  void setAvailable(std::vector<std::u16string> names) {
    std::lock_guard<platform::Lock> guard(lock);
    available = std::move(names);
  }
  std::vector<std::u16string> availableNames() const {
    std::lock_guard<platform::Lock> guard(lock);
    return available;
  }
};

}  // namespace brevlin
