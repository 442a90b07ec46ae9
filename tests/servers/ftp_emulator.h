// The service emulator's two FTP servers (pure-ftpd and the programmable
// pyftpdlib server) for the FTP client's tests against real servers. On
// Linux the emulator is started for the test run and stopped by its process
// id; BREVLIN_TEST_EMULATOR=127.0.0.1:CONTROLPORT names one that is already
// running instead (the way the Windows test program under Wine gets one).
#pragma once

#include <cstdint>
#include <string>

namespace brevlin::test {

class ScratchDir;

struct FtpLogin {
  std::string login;
  std::string password;
};

class FtpEmulator {
 public:
  FtpEmulator() = default;
  ~FtpEmulator();
  FtpEmulator(const FtpEmulator&) = delete;
  FtpEmulator& operator=(const FtpEmulator&) = delete;

  // False with why() when no emulator can be had.
  bool start();
  void stop();
  const std::string& why() const { return why_; }

  // "127.0.0.5:PORT" for "pure", "127.0.0.6:PORT" for "fault".
  std::string server(const std::string& kind) const;
  // The kind of server behind "pure" ("pure-ftpd", or "pyftpdlib" when not root).
  const std::string& normalKind() const { return normalKind_; }
  // A new service account; its FTP login is known to both servers.
  bool addAccount(FtpLogin& out);
  // Fault switches of the "fault" server, as a JSON object text; reset()
  // puts every switch back.
  bool faults(const std::string& json);
  bool resetFaults();
  // Where a server keeps the files of a login (a path this program can read).
  std::u16string home(const std::string& kind, const std::string& login) const;

 private:
  bool call(const std::string& method, const std::string& path, const std::string& body,
            std::string& answer) const;
  bool readEndpoints();

  std::string control_;  // host:port of the control interface
  std::string pure_, fault_, normalKind_, stateDir_;
  std::string why_;
  long pid_ = 0;
  ScratchDir* dir_ = nullptr;
  int accounts_ = 0;
};

// The string value of "key" in a flat JSON text (no escapes expected).
std::string jsonString(const std::string& json, const std::string& key);

}  // namespace brevlin::test
