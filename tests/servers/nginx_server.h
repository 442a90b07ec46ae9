// A real web server for the HTTP tests: nginx on 127.0.0.1 with its own
// configuration (nginx.conf.in) in a temporary prefix and a free port,
// stopped by its process id. Where nginx cannot be started from the test
// program (the Windows build under Wine), a server started outside is used
// when BREVLIN_TEST_NGINX (127.0.0.1:PORT) and BREVLIN_TEST_NGINX_ROOT (its
// document root, as a path of this program) are set.
#pragma once

#include <cstdint>
#include <string>

#include "support/test_support.h"

namespace brevlin::test {

class NginxServer {
 public:
  NginxServer() = default;
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // False (with the reason in why()) when no server is available.
  bool start();
  void stop();

  uint16_t port() const { return port_; }
  const std::string& why() const { return why_; }
  // The folder it serves; tests put their files here.
  const std::u16string& root() const { return root_; }
  std::u16string url(const std::string& path) const;
  // Writes a file into the document root.
  void put(const std::string& name, const std::string& bytes) const;

 private:
  bool startOwn();

  ScratchDir* prefix_ = nullptr;
  std::u16string root_;
  uint16_t port_ = 0;
  long pid_ = 0;
  std::string why_;
};

}  // namespace brevlin::test
