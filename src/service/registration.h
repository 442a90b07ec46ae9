// Registration of a new service account: one USER_REGISTRATION request on a
// thread of its own. The owner starts it, polls isFinished() and reads the
// result and the password only after the thread has ended.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "framework/temp_thread.h"

namespace brevlin {

enum RegistrationResult : int32_t {
  kRegistrationNotRun = -1,
  kRegistered = 0,
  kAlreadyRegistered = 1,
  kBadEmail = 2,
  kRegistrationFailed = 3,  // no answer, an unreadable one, any other refusal
};

// "action=USER_REGISTRATION&login=%l&project=%h" with the e-mail and the
// project, each form-encoded (escapeFormValue, then UTF-8 units) and inserted
// once: an inserted value is not scanned for the other placeholder.
std::u16string registrationBody(const std::u16string& email, const std::u16string& project);

// Reads the service's answer. "OK": kRegistered and the third token, as it
// is, into `password` (the second is ignored); an OK without a password (no
// third token, or only blanks) is kRegistrationFailed. "NO": the second token,
// trimmed and lower-cased, "already registered" or "bad email"; anything
// else kRegistrationFailed.
int32_t parseRegistrationAnswer(std::u16string answer, std::u16string& password);

// The message of an outcome: string 123 with "%l" and "%p" filled in (each
// inserted once) for kRegistered, 124, 125 or 126 otherwise. `text` is the
// string loader (resource number -> text).
std::u16string registrationMessage(int32_t result, const std::u16string& email,
                                   const std::u16string& password, std::u16string (*text)(unsigned id));

class Registration : public TempThread {
 public:
  Registration() = default;
  // Waits for a registration still under way.
  ~Registration() override;

  // False while a registration still runs (nothing changes then).
  // `endpoint` is string 100.
  bool begin(const std::u16string& endpoint, const std::u16string& email, const std::u16string& project);

  // Read only once isFinished() returned true.
  int32_t result() const { return result_; }
  const std::u16string& email() const { return email_; }
  const std::u16string& project() const { return project_; }
  const std::u16string& password() const { return password_; }

  void run() override;

 private:
  int32_t result_ = kRegistrationNotRun;
  std::u16string endpoint_;
  std::u16string email_;
  std::u16string project_;
  std::u16string password_;
};

// Placeholders "%x" of `pattern` replaced in one pass, each by its value
// the first time it occurs; inserted values are never scanned again.
struct Placeholder {
  char16_t key;
  const std::u16string* value;
};
std::u16string fillOnce(const std::u16string& pattern, std::initializer_list<Placeholder> values);

}  // namespace brevlin
