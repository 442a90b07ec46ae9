// Registration of a new account against the service emulator: the outcomes
// the service can give, the exact request body, and the messages shown.
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "service/account_list.h"
#include "service/registration.h"
#include "service/service_fixture.h"

namespace brevlin {
namespace {

std::string uniqueEmail(const char* tag) {
  static int serial = 0;
  return std::string(tag) + "-" + std::to_string(platform::tickCount()) + "-" + std::to_string(++serial) +
         "@mail.example";
}

class RegistrationTest : public test::ServiceTest {
 protected:
  // Runs one registration the way the owner does: start, poll, then read.
  int32_t registerOnce(const std::string& email, const std::u16string& project, std::u16string& password) {
    Registration r;
    EXPECT_TRUE(r.begin(emulator->endpoint(), fromUtf8(email), project));
    for (int i = 0; i < 3000 && !r.isFinished(); ++i) platform::sleepMs(10);
    EXPECT_TRUE(r.isFinished());
    password = r.password();
    return r.result();
  }
};

TEST_F(RegistrationTest, NewAddressGetsAPasswordThatSignsIn) {
  const std::string email = uniqueEmail("new");
  std::u16string password;
  ASSERT_EQ(registerOnce(email, u"brevlin", password), kRegistered);
  ASSERT_FALSE(password.empty());
  // The service's account carries the hash a stored entry would hold.
  const test::Json accounts = emulator->get("/state")["accounts"];
  bool found = false;
  for (size_t i = 0; i < accounts.size(); ++i)
    if (accounts[i]["login"].text == email) {
      found = true;
      EXPECT_EQ(accounts[i]["hash"].text, toUtf8(passwordHash(password)));
      EXPECT_EQ(accounts[i]["project"].text, "brevlin");
    }
  EXPECT_TRUE(found);
  // The same address a second time is known.
  std::u16string again;
  EXPECT_EQ(registerOnce(email, u"brevlin", again), kAlreadyRegistered);
  EXPECT_TRUE(again.empty());
}

TEST_F(RegistrationTest, OutcomesOfEveryAnswer) {
  const struct {
    const char* fault;  // rule for USER_REGISTRATION, empty: the service's own answer
    const char* email;
    int32_t result;
    const char* password;
  } cases[] = {
      {"", "no-at-sign.example", kBadEmail, ""},
      {R"({"mode": "no", "reason": " Already Registered "})", nullptr, kAlreadyRegistered, ""},
      {R"({"mode": "no", "reason": "BAD EMAIL"})", nullptr, kBadEmail, ""},
      {R"({"mode": "no", "reason": "quota"})", nullptr, kRegistrationFailed, ""},
      // Three tokens after OK: the second is ignored, the third kept as it is.
      {R"({"mode": "raw", "text": " ok ,someone@else.example, pw 9"})", nullptr, kRegistered, " pw 9"},
      // An OK that brings no password registers nothing that could be used.
      {R"({"mode": "raw", "text": "OK"})", nullptr, kRegistrationFailed, ""},
      {R"({"mode": "raw", "text": "OK,someone@else.example,"})", nullptr, kRegistrationFailed, ""},
      {R"({"mode": "raw", "text": "OK,someone@else.example,  "})", nullptr, kRegistrationFailed, ""},
      {R"({"mode": "raw", "text": "maybe,x,y"})", nullptr, kRegistrationFailed, ""},
      {R"({"mode": "garbage"})", nullptr, kRegistrationFailed, ""},
      {R"({"mode": "close"})", nullptr, kRegistrationFailed, ""},
      {R"({"mode": "status", "status": 500})", nullptr, kRegistrationFailed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(emulator->post("/faults/clear", "{}"));
    if (*c.fault) {
      std::string rule = c.fault;
      rule.insert(1, R"("match": "USER_REGISTRATION", )");
      ASSERT_TRUE(emulator->fault(rule));
    }
    std::u16string password;
    EXPECT_EQ(registerOnce(c.email ? c.email : uniqueEmail("case"), u"brevlin", password), c.result);
    EXPECT_EQ(toUtf8(password), c.password);
  }
}

TEST_F(RegistrationTest, BodyEncodesEachValueAndInsertsItOnce) {
  // "&" and "+" escaped, UTF-8 bytes, and a "%h" inside the e-mail is not
  // taken for the project's placeholder.
  std::u16string password;
  registerOnce("a&b+%h@x.example", u"br\u00e9vlin", password);
  EXPECT_EQ(emulator->lastBody("action=USER_REGISTRATION"),
            "action=USER_REGISTRATION&login=a%26b%2B%h@x.example&project=br\xc3\xa9vlin");
  // No account fields ride along.
  EXPECT_EQ(emulator->lastBody("action=USER_REGISTRATION").find("pass="), std::string::npos);
}

TEST(RegistrationText, MessagesOfTheOutcomes) {
  auto text = [](unsigned id) -> std::u16string {
    if (id == 123) return u"Login %l, password %p (%l again)";
    return u"text " + decimal(id);
  };
  // The values are inserted once each and not scanned again.
  EXPECT_EQ(registrationMessage(kRegistered, u"me%p@x.example", u"pw%l", text),
            u"Login me%p@x.example, password pw%l (%l again)");
  EXPECT_EQ(registrationMessage(kAlreadyRegistered, u"", u"", text), u"text 124");
  EXPECT_EQ(registrationMessage(kBadEmail, u"", u"", text), u"text 125");
  EXPECT_EQ(registrationMessage(kRegistrationFailed, u"", u"", text), u"text 126");
  EXPECT_EQ(registrationMessage(kRegistrationNotRun, u"", u"", text), u"text 126");
}

}  // namespace
}  // namespace brevlin
