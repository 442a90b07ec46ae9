// The account record a download works on behalf of, as the service's
// commands take it.
#pragma once

#include <string>

namespace brevlin {

struct ServiceAccount {
  std::u16string endpoint;
  std::u16string accountName;
  std::u16string project;
  std::u16string login;
  std::u16string pass;
  std::u16string appid;
  std::u16string pin;
};

}  // namespace brevlin
