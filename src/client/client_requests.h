// Requests that change the stored accounts or queue uploads. A terminal
// command builds one; the running client applies it to its own store and
// upload manager (so that its next save does not undo the change), or, when
// no client runs, the command applies the account part to config.ini itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/account_list.h"

namespace brevlin {

class ConfigStore;

// First field of a request.
inline constexpr char16_t kRequestAccountAdd[] = u"account-add";        // name login hash project auto
inline constexpr char16_t kRequestAccountRemove[] = u"account-remove";  // key
inline constexpr char16_t kRequestAccountAppend[] = u"account-append";  // email hash project
inline constexpr char16_t kRequestUpload[] = u"upload";                 // account path...

std::vector<std::u16string> accountAddRequest(const StoredAccount& entry);
std::vector<std::u16string> accountRemoveRequest(const std::u16string& key);
// The entry a registration adds: name and login the e-mail, auto set.
std::vector<std::u16string> accountAppendRequest(const std::u16string& email, const std::u16string& hash,
                                                 const std::u16string& project);
std::vector<std::u16string> uploadRequest(const std::u16string& account,
                                          const std::vector<std::u16string>& paths);

// What an applied account request changed.
struct AccountChange {
  enum Kind { kNone, kAdded, kRemoved, kAppended } kind = kNone;
  StoredAccount entry;  // kAdded, kAppended: the stored entry
  std::u16string key;   // the account key
};

// Applies an account request to the store (not the file). The texts are
// taken as the store keeps them (cleanAccount; a removal's key likewise), so
// a name typed with a blank before it is stored and connected without it.
// Add: replaces the
// entry of that name (keeping its hash when the new one is empty) or appends
// one; a new entry needs a hash. Remove: the entry whose key matches.
// Append: at index "accounts". Returns 0 with a reply for the user, or 1
// with the reason (unknown request, missing fields, no such account).
int applyAccountRequest(ConfigStore& store, const std::vector<std::u16string>& fields, std::u16string& reply,
                        AccountChange& change);

// The account key an upload request names: "" gives the first stored
// account's key (or "" when none is stored); a stored name or key gives that
// account's key; any other name is kept, and its files wait until an
// account of that name is added.
std::u16string uploadAccountKey(const ConfigStore& store, const std::u16string& requested);

}  // namespace brevlin
