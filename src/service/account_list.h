// The stored accounts: the list in the configuration store ("accounts" and
// the indexed "account", "user", "hash", "host" and "auto" keys), the
// password hash the service requests carry, and the account record a stored
// entry becomes for the upload manager.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/service_account.h"

namespace brevlin {

class ConfigStore;

struct StoredAccount {
  std::u16string name;       // "account[i]": may be empty
  std::u16string login;      // "user[i]"
  std::u16string hash;       // "hash[i]": never the password itself
  std::u16string project;    // "host[i]"
  bool autoConnect = false;  // "auto[i]"
};

// The entry's texts as the store keeps them (storableText): a name, login
// or project typed with blanks around it or a line break inside would make
// the configuration file read back different.
void cleanAccount(StoredAccount& entry);

// md5Hex(md5Hex(password)): the digest text of the password digested once more.
std::u16string passwordHash(const std::u16string& password);

// The name the upload manager knows the account by: the stored name, or
// login "@" project when the name is empty.
std::u16string accountKeyOf(const StoredAccount& entry);

// The record handed to the upload manager. `endpoint` is string 100.
ServiceAccount serviceAccountOf(const StoredAccount& entry, const std::u16string& endpoint,
                                const std::u16string& appid, const std::u16string& pin);

// Indices 0 to "accounts" - 1 in order (an absent "accounts" reads as 0,
// absent texts as empty, an absent auto flag as 0).
std::vector<StoredAccount> readAccounts(const ConfigStore& store);

// Writes every entry in order, removes the five keys of each index from the
// new count up to the old count - 1, then writes "accounts".
void writeAccounts(ConfigStore& store, const std::vector<StoredAccount>& accounts);

// Appends at index N (the current "accounts") and writes "accounts" = N + 1.
void appendAccount(ConfigStore& store, const StoredAccount& entry);

// The first entry whose account key equals `key`, -1 when none has.
int32_t findAccount(const std::vector<StoredAccount>& accounts, const std::u16string& key);

// Hands every stored account to `addGroup` (the upload manager's
// addOrUpdateGroup) with its auto flag, in stored order.
void loadAccounts(const ConfigStore& store, const std::u16string& endpoint, const std::u16string& appid,
                  const std::u16string& pin,
                  const std::function<void(const ServiceAccount&, bool)>& addGroup);

}  // namespace brevlin
