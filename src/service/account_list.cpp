#include "service/account_list.h"

#include <algorithm>

#include "core/config_store.h"
#include "core/md5.h"

namespace brevlin {

namespace {

constexpr char16_t kCountKey[] = u"accounts";
constexpr const char16_t* kItemBases[] = {u"account", u"user", u"hash", u"host", u"auto"};

std::u16string itemText(const ConfigStore& store, const char16_t* base, int64_t i) {
  std::u16string value;
  store.getText(ConfigStore::itemKey(base, i), value);
  return value;
}

void writeEntry(ConfigStore& store, int64_t i, const StoredAccount& entry) {
  store.setText(ConfigStore::itemKey(u"account", i), entry.name);
  store.setText(ConfigStore::itemKey(u"user", i), entry.login);
  store.setText(ConfigStore::itemKey(u"hash", i), entry.hash);
  store.setText(ConfigStore::itemKey(u"host", i), entry.project);
  store.setInt(ConfigStore::itemKey(u"auto", i), entry.autoConnect ? 1 : 0);
}

int32_t storedCount(const ConfigStore& store) {
  int32_t n = 0;
  store.getInt(kCountKey, n);
  return n < 0 ? 0 : n;
}

}  // namespace

void cleanAccount(StoredAccount& entry) {
  for (std::u16string* text : {&entry.name, &entry.login, &entry.hash, &entry.project})
    *text = storableText(*text);
}

std::u16string passwordHash(const std::u16string& password) { return md5Hex(md5Hex(password)); }

std::u16string accountKeyOf(const StoredAccount& entry) {
  if (!entry.name.empty()) return entry.name;
  return entry.login + u"@" + entry.project;
}

ServiceAccount serviceAccountOf(const StoredAccount& entry, const std::u16string& endpoint,
                                const std::u16string& appid, const std::u16string& pin) {
  ServiceAccount account;
  account.endpoint = endpoint;
  account.accountName = accountKeyOf(entry);
  account.project = entry.project;
  account.login = entry.login;
  account.pass = entry.hash;
  account.appid = appid;
  account.pin = pin;
  return account;
}

std::vector<StoredAccount> readAccounts(const ConfigStore& store) {
  // Only the entries the store holds: a damaged count ends with them.
  const std::vector<int64_t> present = store.presentItems(kItemBases, storedCount(store));
  std::vector<StoredAccount> accounts;
  accounts.reserve(present.size());
  for (int64_t i : present) {
    StoredAccount entry;
    int32_t flag = 0;
    store.getInt(ConfigStore::itemKey(u"auto", i), flag);
    entry.autoConnect = flag != 0;
    entry.name = itemText(store, u"account", i);
    entry.login = itemText(store, u"user", i);
    entry.hash = itemText(store, u"hash", i);
    entry.project = itemText(store, u"host", i);
    accounts.push_back(std::move(entry));
  }
  return accounts;
}

void writeAccounts(ConfigStore& store, const std::vector<StoredAccount>& accounts) {
  const int64_t count = static_cast<int64_t>(accounts.size());
  for (int64_t i = 0; i < count; ++i) writeEntry(store, i, accounts[static_cast<size_t>(i)]);
  const int32_t old = storedCount(store);
  for (const char16_t* base : kItemBases)
    for (int64_t i : store.presentItems(base, old))
      if (i >= count) store.remove(ConfigStore::itemKey(base, i));
  store.setInt(kCountKey, static_cast<int32_t>(count));
}

void appendAccount(ConfigStore& store, const StoredAccount& entry) {
  const int32_t n = storedCount(store);
  writeEntry(store, n, entry);
  store.setInt(kCountKey, n + 1);
}

int32_t findAccount(const std::vector<StoredAccount>& accounts, const std::u16string& key) {
  for (size_t i = 0; i < accounts.size(); ++i)
    if (accountKeyOf(accounts[i]) == key) return static_cast<int32_t>(i);
  return -1;
}

void loadAccounts(const ConfigStore& store, const std::u16string& endpoint, const std::u16string& appid,
                  const std::u16string& pin,
                  const std::function<void(const ServiceAccount&, bool)>& addGroup) {
  for (const StoredAccount& entry : readAccounts(store))
    addGroup(serviceAccountOf(entry, endpoint, appid, pin), entry.autoConnect);
}

}  // namespace brevlin
