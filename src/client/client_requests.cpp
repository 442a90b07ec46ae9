#include "client/client_requests.h"

#include "core/config_store.h"

namespace brevlin {

std::vector<std::u16string> accountAddRequest(const StoredAccount& entry) {
  return {kRequestAccountAdd, entry.name,    entry.login,
          entry.hash,         entry.project, entry.autoConnect ? u"1" : u"0"};
}

std::vector<std::u16string> accountRemoveRequest(const std::u16string& key) {
  return {kRequestAccountRemove, key};
}

std::vector<std::u16string> accountAppendRequest(const std::u16string& email, const std::u16string& hash,
                                                 const std::u16string& project) {
  return {kRequestAccountAppend, email, hash, project};
}

std::vector<std::u16string> uploadRequest(const std::u16string& account,
                                          const std::vector<std::u16string>& paths) {
  std::vector<std::u16string> fields = {kRequestUpload, account};
  fields.insert(fields.end(), paths.begin(), paths.end());
  return fields;
}

int applyAccountRequest(ConfigStore& store, const std::vector<std::u16string>& fields, std::u16string& reply,
                        AccountChange& change) {
  change = AccountChange();
  const std::u16string kind = fields.empty() ? std::u16string() : fields[0];
  std::vector<StoredAccount> accounts = readAccounts(store);

  if (kind == kRequestAccountAdd && fields.size() == 6) {
    StoredAccount entry;
    entry.name = fields[1];
    entry.login = fields[2];
    entry.hash = fields[3];
    entry.project = fields[4];
    entry.autoConnect = fields[5] == u"1";
    cleanAccount(entry);
    if (entry.name.empty() || entry.login.empty()) {
      reply = u"an account needs a name and a login";
      return 1;
    }
    // The entry that matches is the first one of exactly that name.
    size_t at = accounts.size();
    for (size_t i = 0; i < accounts.size(); ++i)
      if (accounts[i].name == entry.name) {
        at = i;
        break;
      }
    if (at == accounts.size()) {
      if (entry.hash.empty()) {
        reply = u"a new account needs a password";
        return 1;
      }
      accounts.push_back(entry);
      reply = u"account " + entry.name + u" added";
    } else {
      if (entry.hash.empty()) entry.hash = accounts[at].hash;
      accounts[at] = entry;
      reply = u"account " + entry.name + u" changed";
    }
    writeAccounts(store, accounts);
    change.kind = AccountChange::kAdded;
    change.entry = entry;
    change.key = accountKeyOf(entry);
    return 0;
  }

  if (kind == kRequestAccountRemove && fields.size() == 2) {
    const std::u16string key = storableText(fields[1]);  // as it was stored
    const int32_t at = findAccount(accounts, key);
    if (at < 0) {
      reply = u"no account " + key;
      return 1;
    }
    change.kind = AccountChange::kRemoved;
    change.entry = accounts[static_cast<size_t>(at)];
    change.key = key;
    accounts.erase(accounts.begin() + at);
    writeAccounts(store, accounts);
    reply = u"account " + key + u" removed";
    return 0;
  }

  if (kind == kRequestAccountAppend && fields.size() == 4) {
    StoredAccount entry;
    entry.name = fields[1];
    entry.login = fields[1];
    entry.hash = fields[2];
    entry.project = fields[3];
    entry.autoConnect = true;
    cleanAccount(entry);
    appendAccount(store, entry);
    change.kind = AccountChange::kAppended;
    change.entry = entry;
    change.key = accountKeyOf(entry);
    reply = u"account " + entry.name + u" stored";
    return 0;
  }

  reply = u"unknown request";
  return 1;
}

std::u16string uploadAccountKey(const ConfigStore& store, const std::u16string& requested) {
  const std::vector<StoredAccount> accounts = readAccounts(store);
  if (requested.empty()) return accounts.empty() ? std::u16string() : accountKeyOf(accounts[0]);
  for (const StoredAccount& a : accounts)
    if (a.name == requested || accountKeyOf(a) == requested) return accountKeyOf(a);
  return requested;
}

}  // namespace brevlin
