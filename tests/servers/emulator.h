// The service emulator (tools/emulator) for tests that talk to the service:
// started once per test run with /usr/bin/python3 in a scratch state folder,
// reached through its control port, stopped by its process id when the test
// program ends. BREVLIN_TEST_EMULATOR=127.0.0.1:CONTROLPORT names one that is
// already running instead (the Windows test program under Wine cannot start
// python); without either the tests that need it skip.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brevlin::test {

class ScratchDir;

// A JSON value, as far as the control answers need one.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // The member of that name, or a null value.
  const Json& operator[](const std::string& name) const;
  const Json& operator[](size_t index) const;
  size_t size() const { return kind == Array ? items.size() : members.size(); }
};
// False when the text is not one JSON value.
bool parseJson(const std::string& text, Json& out);
// A JSON string literal of the text.
std::string jsonQuote(const std::string& text);
// The standard base64 text of the bytes, with padding.
std::string base64(const std::string& bytes);

class ServiceEmulator {
 public:
  // The emulator of this test run, started on first use; null with the
  // reason when there is none.
  static ServiceEmulator* shared(std::string& why);

  ServiceEmulator() = default;
  ~ServiceEmulator();
  ServiceEmulator(const ServiceEmulator&) = delete;
  ServiceEmulator& operator=(const ServiceEmulator&) = delete;

  bool start();
  void stop();
  const std::string& why() const { return why_; }

  // "127.0.0.1:PORT" of the form interface.
  const std::string& serviceHost() const { return service_; }
  // The address the client posts to (the language library's endpoint path).
  std::u16string endpoint() const;
  // The endpoints answer (mirrors, FTP servers, state folder).
  const Json& endpoints() const { return endpoints_; }

  // One request to the control interface; the answer body. False unless 200.
  bool call(const std::string& method, const std::string& path, const std::string& body,
            std::string& answer) const;
  bool post(const std::string& path, const std::string& json, Json* out = nullptr) const;
  Json get(const std::string& path) const;

  // Back to the starting state: seeded account, files and codes, no faults,
  // an empty request log.
  bool reset() const;
  // A fault rule, e.g. {"match": "FTP_PASS", "mode": "no", "reason": "x"}.
  bool fault(const std::string& json) const { return post("/faults", json); }
  bool settings(const std::string& json) const { return post("/settings", json); }
  // Serves `bytes` as the update package under any path ending in `name`.
  bool package(const std::string& name, const std::string& bytes) const;

  // The exact body bytes and the whole request of the last logged request
  // that matches the query ("action=FTP_PASS", "leaf=client.php"); empty
  // when there was none. count() of the matching requests.
  std::string lastBody(const std::string& query) const;
  std::string lastRaw(const std::string& query) const;
  int count(const std::string& query) const;
  // Waits up to `seconds` (at most 25) for a request that matches the query
  // to be logged; true when one was. An event of the emulator's log, not a
  // poll: a test waits for a worker's request to arrive with it.
  bool waitFor(const std::string& query, int seconds) const;
  // The "seq" of the last request logged so far (0: none, -1: no answer);
  // a wait for a request that comes after the ones already logged adds
  // "&after=" and this to its query.
  int lastSeq() const;
  // Between tests: no fault rules, an empty log, the default settings.
  bool clean() const;

 private:
  bool readEndpoints();

  std::string control_;
  std::string service_;
  Json endpoints_;
  std::string why_;
  long pid_ = 0;
  std::unique_ptr<ScratchDir> dir_;
};

}  // namespace brevlin::test
