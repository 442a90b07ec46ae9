#include "servers/emulator.h"

#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "platform/file.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace brevlin::test {

// ---- JSON ---------------------------------------------------------------------

namespace {

const Json kNullJson;

struct JsonReader {
  const std::string& s;
  size_t at = 0;

  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
  }
  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    if (s.compare(at, n, word) != 0) return false;
    at += n;
    return true;
  }
  bool string(std::string& out) {
    if (at >= s.size() || s[at] != '"') return false;
    ++at;
    while (at < s.size() && s[at] != '"') {
      char c = s[at++];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at >= s.size()) return false;
      c = s[at++];
      switch (c) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          if (at + 4 > s.size()) return false;
          const uint32_t unit = static_cast<uint32_t>(std::strtoul(s.substr(at, 4).c_str(), nullptr, 16));
          at += 4;
          out += toUtf8(std::u16string(1, static_cast<char16_t>(unit)));
          break;
        }
        default: out.push_back(c);
      }
    }
    if (at >= s.size()) return false;
    ++at;
    return true;
  }
  bool value(Json& out) {
    blanks();
    if (at >= s.size()) return false;
    const char c = s[at];
    if (c == '"') {
      out.kind = Json::String;
      return string(out.text);
    }
    if (c == '{') {
      out.kind = Json::Object;
      ++at;
      blanks();
      if (at < s.size() && s[at] == '}') return ++at, true;
      for (;;) {
        blanks();
        std::string name;
        if (!string(name)) return false;
        blanks();
        if (at >= s.size() || s[at++] != ':') return false;
        Json member;
        if (!value(member)) return false;
        out.members.emplace_back(std::move(name), std::move(member));
        blanks();
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        return at < s.size() && s[at++] == '}';
      }
    }
    if (c == '[') {
      out.kind = Json::Array;
      ++at;
      blanks();
      if (at < s.size() && s[at] == ']') return ++at, true;
      for (;;) {
        Json item;
        if (!value(item)) return false;
        out.items.push_back(std::move(item));
        blanks();
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        return at < s.size() && s[at++] == ']';
      }
    }
    if (literal("true")) return out.kind = Json::Bool, out.boolean = true, true;
    if (literal("false")) return out.kind = Json::Bool, true;
    if (literal("null")) return out.kind = Json::Null, true;
    char* end = nullptr;
    out.number = std::strtod(s.c_str() + at, &end);
    if (end == s.c_str() + at) return false;
    out.kind = Json::Number;
    at = static_cast<size_t>(end - s.c_str());
    return true;
  }
};

bool splitHostPort(const std::string& text, std::string& host, uint16_t& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  port = static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1));
  return !host.empty() && port != 0;
}

}  // namespace

const Json& Json::operator[](const std::string& name) const {
  for (const auto& [key, value] : members)
    if (key == name) return value;
  return kNullJson;
}

const Json& Json::operator[](size_t index) const { return index < items.size() ? items[index] : kNullJson; }

bool parseJson(const std::string& text, Json& out) {
  JsonReader reader{text};
  out = Json();
  if (!reader.value(out)) return false;
  reader.blanks();
  return reader.at == text.size();
}

std::string jsonQuote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j)
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    for (size_t j = 0; j < 4; ++j) out.push_back(j <= n ? kDigits[(group >> (18 - 6 * j)) & 63] : '=');
  }
  return out;
}

// ---- The emulator -------------------------------------------------------------

ServiceEmulator* ServiceEmulator::shared(std::string& why) {
  static std::unique_ptr<ServiceEmulator> instance;
  static bool tried = false;
  static std::string reason;
  if (!tried) {
    tried = true;
    instance = std::make_unique<ServiceEmulator>();
    if (!instance->start()) {
      reason = instance->why();
      instance.reset();
    }
  }
  why = reason;
  return instance.get();
}

ServiceEmulator::~ServiceEmulator() { stop(); }

bool ServiceEmulator::call(const std::string& method, const std::string& path, const std::string& body,
                           std::string& answer) const {
  std::string host;
  uint16_t port = 0;
  if (!splitHostPort(control_, host, port)) return false;
  platform::TcpSocket s;
  if (!s.create() || s.connect(host, port, 2000) != platform::ConnectResult::Ok) return false;
  const std::string request =
      method + " " + path + " HTTP/1.0\r\nHost: " + control_ +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
      body;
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
  if (head == std::string::npos) return false;
  answer = all.substr(head + 4);
  return all.compare(0, 12, "HTTP/1.0 200") == 0 || all.compare(0, 12, "HTTP/1.1 200") == 0;
}

bool ServiceEmulator::post(const std::string& path, const std::string& json, Json* out) const {
  std::string answer;
  if (!call("POST", path, json, answer)) return false;
  if (out) return parseJson(answer, *out);
  return true;
}

Json ServiceEmulator::get(const std::string& path) const {
  std::string answer;
  Json out;
  if (call("GET", path, "", answer)) parseJson(answer, out);
  return out;
}

bool ServiceEmulator::readEndpoints() {
  endpoints_ = get("/endpoints");
  service_ = endpoints_["service"].text;
  return !service_.empty();
}

std::u16string ServiceEmulator::endpoint() const {
  return fromUtf8("http://" + service_ + "/api/client.php");
}

bool ServiceEmulator::reset() const { return post("/reset", "{}"); }

bool ServiceEmulator::package(const std::string& name, const std::string& bytes) const {
  return post("/package", "{\"name\": " + jsonQuote(name) + ", \"content_b64\": \"" + base64(bytes) + "\"}");
}

bool ServiceEmulator::clean() const {
  return post("/faults/clear", "{}") && post("/log/clear", "{}") &&
         settings(
             "{\"min_version\": \"1.71\", \"free_limit\": null, \"banned\": [], "
             "\"answer_style\": \"comma\", \"default_mirrors\": [\"m1\", \"m2\"], "
             "\"ftp_list\": [\"pure\"], \"reports_answer\": \"OK\"}");
}

std::string ServiceEmulator::lastBody(const std::string& query) const {
  std::string answer;
  return call("GET", "/log/body?" + query + "&index=-1", "", answer) ? answer : std::string();
}

std::string ServiceEmulator::lastRaw(const std::string& query) const {
  std::string answer;
  return call("GET", "/log/raw?" + query + "&index=-1", "", answer) ? answer : std::string();
}

int ServiceEmulator::count(const std::string& query) const {
  std::string answer;
  return call("GET", "/log/count?" + query, "", answer) ? std::atoi(answer.c_str()) : -1;
}

int ServiceEmulator::lastSeq() const {
  std::string answer;
  return call("GET", "/log/seq", "", answer) ? std::atoi(answer.c_str()) : -1;
}

bool ServiceEmulator::waitFor(const std::string& query, int seconds) const {
  std::string answer;
  return call("GET", "/log/wait?" + query + "&timeout=" + std::to_string(seconds), "", answer) &&
         answer != "[]";
}

bool ServiceEmulator::start() {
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
  dir_ = std::make_unique<ScratchDir>();
  const std::string state = toUtf8(dir_->path());
  const std::string errPath = state + "/emulator.err";
  // Started as every caller starts it (tools/emulator/control.py): ready
  // once it has printed its one line of endpoints.
  int out[2];
  if (pipe(out) != 0) {
    why_ = "no pipe for the emulator";
    return false;
  }
  const char* argv[] = {python, script.c_str(),       "--state-dir", state.c_str(), "--port",
                        "0",    "--exit-with-parent", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, python, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    why_ = "the emulator could not be started";
    return false;
  }
  pid_ = pid;
  std::string line;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    char c = 0;
    if (read(out[0], &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  close(out[0]);
  Json json;
  if (parseJson(line, json)) {
    control_ = json["control"].text;
    if (!control_.empty() && readEndpoints()) return true;
  }
  std::string err;
  platform::readWholeFile(fromUtf8(errPath), err, 1 << 16);
  why_ = "the emulator did not come up: " + err;
  stop();
  return false;
#endif
}

void ServiceEmulator::stop() {
#ifndef _WIN32
  if (pid_ > 0) {
    // On SIGTERM it stops the servers it started by their process ids.
    kill(static_cast<pid_t>(pid_), SIGTERM);
    int status = 0;
    waitpid(static_cast<pid_t>(pid_), &status, 0);
    pid_ = 0;
  }
#endif
  dir_.reset();
}

}  // namespace brevlin::test
