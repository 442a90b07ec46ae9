#include "servers/ftp_emulator.h"

#include <cstdlib>

#include "core/text.h"
#include "platform/file.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace brevlin::test {

namespace {

bool splitHostPort(const std::string& text, std::string& host, uint16_t& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  port = static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1));
  return !host.empty() && port != 0;
}

}  // namespace

std::string jsonString(const std::string& json, const std::string& key) {
  const std::string needle = "\"" + key + "\"";
  size_t at = json.find(needle);
  if (at == std::string::npos) return {};
  at = json.find(':', at + needle.size());
  if (at == std::string::npos) return {};
  at = json.find('"', at);
  if (at == std::string::npos) return {};
  const size_t end = json.find('"', at + 1);
  return end == std::string::npos ? std::string() : json.substr(at + 1, end - at - 1);
}

FtpEmulator::~FtpEmulator() { stop(); }

bool FtpEmulator::call(const std::string& method, const std::string& path, const std::string& body,
                       std::string& answer) const {
  std::string host;
  uint16_t port = 0;
  if (!splitHostPort(control_, host, port)) return false;
  platform::TcpSocket s;
  if (!s.create() || s.connect(host, port, 2000) != platform::ConnectResult::Ok) return false;
  const std::string request = method + " " + path + " HTTP/1.0\r\nHost: " + control_ +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  if (!s.sendAll(request.data(), request.size())) return false;
  std::string all;
  char buffer[4096];
  for (;;) {
    if (s.waitReadable(30000) != platform::WaitResult::Ready) return false;
    const int64_t n = s.receive(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  const size_t head = all.find("\r\n\r\n");
  if (all.compare(0, 12, "HTTP/1.0 200") != 0 && all.compare(0, 12, "HTTP/1.1 200") != 0) return false;
  answer = head == std::string::npos ? std::string() : all.substr(head + 4);
  return true;
}

bool FtpEmulator::readEndpoints() {
  std::string json;
  if (!call("GET", "/endpoints", "", json)) return false;
  pure_ = jsonString(json, "pure");
  fault_ = jsonString(json, "fault");
  normalKind_ = jsonString(json, "ftp_normal_kind");
  stateDir_ = jsonString(json, "state_dir");
  return !pure_.empty() && !fault_.empty() && !stateDir_.empty();
}

bool FtpEmulator::start() {
  const char* given = std::getenv("BREVLIN_TEST_EMULATOR");
  if (given && *given) {
    control_ = given;
    if (!readEndpoints()) {
      why_ = "BREVLIN_TEST_EMULATOR does not answer: " + control_;
      return false;
    }
    return true;
  }
#ifdef _WIN32
  why_ = "no emulator: set BREVLIN_TEST_EMULATOR=127.0.0.1:CONTROLPORT";
  return false;
#else
  const char* python = "/usr/bin/python3";
  const std::string script = toUtf8(sourceDir()) + "/tools/emulator/brevlin_emulator.py";
  if (!platform::fileExists(fromUtf8(python)) || !platform::fileExists(fromUtf8(script))) {
    why_ = "python3 or the emulator is missing";
    return false;
  }
  dir_ = new ScratchDir;
  const std::string state = toUtf8(dir_->path());
  const char* argv[] = {python, script.c_str(), "--state-dir", state.c_str(), "--port", "0",
                        "--exit-with-parent", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string errPath = state + "/emulator.err";
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, python, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    why_ = "the emulator could not be started";
    return false;
  }
  pid_ = pid;
  // It writes endpoints.json once everything listens.
  const std::u16string endpoints = dir_->file(u"endpoints.json");
  for (int wait = 0; wait < 300; ++wait) {
    std::string json;
    if (platform::readWholeFile(endpoints, json, 1 << 16)) {
      control_ = jsonString(json, "control");
      if (!control_.empty() && readEndpoints()) return true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid_ = 0;
      break;
    }
    platform::sleepMs(50);
  }
  std::string err;
  platform::readWholeFile(fromUtf8(errPath), err, 1 << 16);
  why_ = "the emulator did not come up: " + err;
  stop();
  return false;
#endif
}

void FtpEmulator::stop() {
#ifndef _WIN32
  if (pid_ > 0) {
    // SIGTERM: the emulator stops its servers by their process ids.
    kill(static_cast<pid_t>(pid_), SIGTERM);
    int status = 0;
    waitpid(static_cast<pid_t>(pid_), &status, 0);
    pid_ = 0;
  }
#endif
  delete dir_;
  dir_ = nullptr;
}

std::string FtpEmulator::server(const std::string& kind) const { return kind == "pure" ? pure_ : fault_; }

bool FtpEmulator::addAccount(FtpLogin& out) {
  const std::string body = "{\"project\": \"ftptest\", \"login\": \"ftpclient" +
                           std::to_string(++accounts_) + "\", \"password\": \"pw\"}";
  std::string json;
  if (!call("POST", "/accounts", body, json)) return false;
  out.login = jsonString(json, "ftp_login");
  out.password = jsonString(json, "ftp_password");
  return !out.login.empty() && !out.password.empty();
}

bool FtpEmulator::faults(const std::string& json) {
  std::string answer;
  return call("POST", "/fault_ftp", json, answer);
}

bool FtpEmulator::resetFaults() {
  return faults(
      "{\"refuse_login\": false, \"drop_after\": null, \"windows_list\": false, "
      "\"total_line\": false, \"reply_delay\": 0, \"upload_rate\": 0, \"greeting_code\": 220}");
}

std::u16string FtpEmulator::home(const std::string& kind, const std::string& login) const {
  std::string folder = "/fault-ftp/home/";
  if (kind == "pure") folder = normalKind_ == "pure-ftpd" ? "/pure-ftpd/home/" : "/normal-ftp/fault-ftp/home/";
  std::string path = stateDir_ + folder + login;
#ifdef _WIN32
  // The emulator runs on the Linux side of Wine, whose drive Z: is the root.
  for (char& c : path)
    if (c == '/') c = '\\';
  path = "Z:" + path;
#endif
  return fromUtf8(path);
}

}  // namespace brevlin::test
