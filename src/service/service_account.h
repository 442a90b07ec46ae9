// The account on whose behalf a service command works.
#pragma once

#include <string>

namespace brevlin {

// Seven texts, in this order. A download without an account carries only
// the endpoint (string 100), appid and pin; every other field stays empty
// and the forms then leave their pairs out.
struct ServiceAccount {
  std::u16string endpoint;     // URL the commands post to
  std::u16string accountName;  // the name the user gave the account
  std::u16string project;      // "project"
  std::u16string login;        // "login"
  std::u16string pass;         // "pass": the password as the account store keeps it
  std::u16string appid;        // "appid": the installation identifier
  std::u16string pin;          // "pin": the partner code, may be empty
};

}  // namespace brevlin
