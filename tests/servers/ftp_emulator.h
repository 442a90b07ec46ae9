// The FTP side of the service emulator of the test run (ServiceEmulator):
// its normal server (pure-ftpd, or pyftpdlib when not root) and its
// programmable pyftpdlib server, logins known to both, the fault switches
// and the folders where the servers keep a login's files. A view only: the
// emulator itself is started, shared and stopped by ServiceEmulator.
#pragma once

#include <string>

namespace brevlin::test {

class ServiceEmulator;

struct FtpLogin {
  std::string login;
  std::string password;
};

class FtpEmulator {
 public:
  // Takes the test run's emulator; false with why() when there is none.
  bool start();
  const std::string& why() const { return why_; }

  // "127.0.0.5:PORT" for "pure", "127.0.0.6:PORT" for "fault".
  std::string server(const std::string& kind) const;
  // The kind of server behind "pure" ("pure-ftpd", or "pyftpdlib" when not root).
  std::string normalKind() const;
  // A new service account; its FTP login is known to both servers.
  bool addAccount(FtpLogin& out);
  // Fault switches of the "fault" server, as a JSON object text;
  // resetFaults() puts every switch back.
  bool faults(const std::string& json) const;
  bool resetFaults() const;
  // Where a server keeps the files of a login (a path this program can read).
  std::u16string home(const std::string& kind, const std::string& login) const;

 private:
  ServiceEmulator* emulator_ = nullptr;
  std::string why_;
  int accounts_ = 0;
};

}  // namespace brevlin::test
