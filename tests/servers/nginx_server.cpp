#include "servers/nginx_server.h"

#include <cstdlib>

#include "core/text.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/socket.h"
#include "platform/thread.h"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace brevlin::test {

namespace {

bool answers(uint16_t port) {
  platform::TcpSocket s;
  return s.create() && s.connect("127.0.0.1", port, 200) == platform::ConnectResult::Ok;
}

}  // namespace

NginxServer::~NginxServer() { stop(); }

std::u16string NginxServer::url(const std::string& path) const {
  return u"http://127.0.0.1:" + decimal(port_) + fromLatin1(path);
}

void NginxServer::put(const std::string& name, const std::string& bytes) const {
  writeBytes(platform::withTrailingSeparator(root_) + fromUtf8(name), bytes);
}

bool NginxServer::start() {
  const char* given = std::getenv("BREVLIN_TEST_NGINX");
  const char* givenRoot = std::getenv("BREVLIN_TEST_NGINX_ROOT");
  if (given && *given && givenRoot && *givenRoot) {
    std::string text(given);
    size_t colon = text.rfind(':');
    port_ = colon == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1));
    root_ = fromUtf8(givenRoot);
    if (port_ == 0 || !answers(port_)) {
      why_ = "BREVLIN_TEST_NGINX does not answer: " + text;
      return false;
    }
    return true;
  }
  return startOwn();
}

#ifdef _WIN32

bool NginxServer::startOwn() {
  why_ = "no nginx: set BREVLIN_TEST_NGINX and BREVLIN_TEST_NGINX_ROOT";
  return false;
}

void NginxServer::stop() {}

#else

namespace {

const char* kNginx = "/usr/sbin/nginx";

uint16_t freePort() {
  platform::TcpSocket s;
  if (!s.create() || !s.listen("127.0.0.1", 0)) return 0;
  return s.localPort();
}

void replaceAll(std::string& text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}

}  // namespace

bool NginxServer::startOwn() {
  if (!platform::fileExists(fromUtf8(kNginx))) {
    why_ = "nginx is not installed";
    return false;
  }
  std::string conf;
  if (!platform::readWholeFile(sourceDir() + u"/tests/servers/nginx.conf.in", conf, 1 << 20)) {
    why_ = "tests/servers/nginx.conf.in is missing";
    return false;
  }
  // A port that was free a moment ago may be taken by then: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    stop();
    prefix_ = new ScratchDir;
    const std::string prefix = toUtf8(prefix_->path());
    root_ = prefix_->file(u"www");
    platform::createFolder(root_);
    port_ = freePort();
    std::string text = conf;
    replaceAll(text, "@PREFIX@", prefix);
    replaceAll(text, "@PORT@", std::to_string(port_));
    replaceAll(text, "@ROOT@", toUtf8(root_));
    const std::string confPath = prefix + "/nginx.conf";
    writeBytes(fromUtf8(confPath), text);
    const char* argv[] = {kNginx, "-p", prefix.c_str(), "-c", confPath.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, kNginx, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      why_ = "nginx could not be started";
      return false;
    }
    pid_ = pid;
    for (int wait = 0; wait < 100; ++wait) {
      if (answers(port_)) return true;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid_ = 0;
        break;
      }
      platform::sleepMs(50);
    }
    std::string log;
    platform::readWholeFile(prefix_->file(u"error.log"), log, 1 << 16);
    why_ = "nginx did not answer: " + log;
  }
  stop();
  return false;
}

void NginxServer::stop() {
  if (pid_ > 0) {
    kill(static_cast<pid_t>(pid_), SIGTERM);
    int status = 0;
    waitpid(static_cast<pid_t>(pid_), &status, 0);
    pid_ = 0;
  }
  delete prefix_;
  prefix_ = nullptr;
}

#endif

}  // namespace brevlin::test
