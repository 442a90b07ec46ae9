// The stored accounts: their keys in the configuration, the password hash,
// the records the upload manager gets, and a stored account connecting to
// the service emulator with nothing but its stored hash.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/config_store.h"
#include "core/text.h"
#include "platform/thread.h"
#include "service/account_list.h"
#include "service/service_fixture.h"
#include "support/test_support.h"
#include "upload/upload_network.h"

namespace brevlin {
namespace {

StoredAccount entry(const char16_t* name, const char16_t* login, const char16_t* project, bool autoConnect) {
  StoredAccount e;
  e.name = name;
  e.login = login;
  e.hash = passwordHash(login);
  e.project = project;
  e.autoConnect = autoConnect;
  return e;
}

TEST(AccountList, PasswordHashDigestsTheDigestText) {
  // md5Hex(md5Hex(password)), lowercase; a single digest or upper-case
  // digits would not sign in.
  const struct {
    const char16_t* password;
    const char16_t* hash;
  } cases[] = {
      {u"demo", u"6c5ac7b4d3bd3311f033f971196cfa75"},
      {u"", u"74be16979710d4c4e7c6647856088456"},
      {u"correct horse battery staple", u"ee7350f7bfb9a05bde19763ba3da1b5f"},
  };
  for (const auto& c : cases) EXPECT_EQ(toUtf8(passwordHash(c.password)), toUtf8(c.hash));
}

TEST(AccountList, WritesTheKeysAndShrinkingRemovesTheLeftOverIndices) {
  ConfigStore store;
  std::vector<StoredAccount> three = {entry(u"work", u"alice", u"brevlin.example", true),
                                      entry(u"", u"bob", u"share.brevlin.example", false),
                                      entry(u"third", u"carol", u"brevlin.example", true)};
  writeAccounts(store, three);
  int32_t count = 0;
  ASSERT_TRUE(store.getInt(u"accounts", count));
  EXPECT_EQ(count, 3);
  std::u16string text;
  ASSERT_TRUE(store.getText(u"user[2]", text));
  EXPECT_EQ(text, u"carol");
  ASSERT_TRUE(store.getText(u"account[1]", text));
  EXPECT_EQ(text, u"");
  int32_t flag = -1;
  ASSERT_TRUE(store.getInt(u"auto[1]", flag));
  EXPECT_EQ(flag, 0);

  writeAccounts(store, {three[2]});
  ASSERT_TRUE(store.getInt(u"accounts", count));
  EXPECT_EQ(count, 1);
  for (const char16_t* base : {u"account", u"user", u"hash", u"host", u"auto"})
    for (int i : {1, 2}) EXPECT_FALSE(store.has(ConfigStore::itemKey(base, i))) << toUtf8(base) << i;
  const std::vector<StoredAccount> back = readAccounts(store);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, u"third");
  EXPECT_EQ(back[0].login, u"carol");
  EXPECT_EQ(back[0].hash, passwordHash(u"carol"));
  EXPECT_EQ(back[0].project, u"brevlin.example");
  EXPECT_TRUE(back[0].autoConnect);

  // Appending goes to index N and counts it; the file round trip keeps all.
  appendAccount(store, entry(u"x@y.example", u"x@y.example", u"brevlin.example", true));
  test::ScratchDir dir;
  store.setFolder(dir.path());
  ASSERT_TRUE(store.save(u"config.ini"));
  ConfigStore reloaded(dir.path());
  ASSERT_TRUE(reloaded.load(u"config.ini"));
  const std::vector<StoredAccount> two = readAccounts(reloaded);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].login, u"x@y.example");
  EXPECT_TRUE(two[1].autoConnect);
}

TEST(AccountList, MissingKeysAndADamagedCount) {
  ConfigStore store;
  // Absent auto reads as 0, absent texts as empty; a count far beyond the
  // store does not make millions of empty accounts.
  // Only the entries the store holds are read: no empty ones for the
  // indexes between or past them.
  store.setInt(u"accounts", 2000000000);
  store.setText(u"user[0]", u"only");
  store.setText(u"host[3]", u"later");
  const std::vector<StoredAccount> accounts = readAccounts(store);
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].login, u"only");
  EXPECT_FALSE(accounts[0].autoConnect);
  EXPECT_EQ(accounts[1].project, u"later");
  // Writing a shorter list over it clears what the count claimed.
  writeAccounts(store, {});
  EXPECT_FALSE(store.has(u"user[0]"));
  int32_t count = -1;
  ASSERT_TRUE(store.getInt(u"accounts", count));
  EXPECT_EQ(count, 0);
}

TEST(AccountList, RecordOfAnEntry) {
  const StoredAccount named = entry(u"work", u"alice", u"brevlin.example", true);
  const StoredAccount unnamed = entry(u"", u"bob", u"share.brevlin.example", false);
  const ServiceAccount a = serviceAccountOf(named, u"http://h/api", u"aid1", u"pin1");
  EXPECT_EQ(a.endpoint, u"http://h/api");
  EXPECT_EQ(a.accountName, u"work");
  EXPECT_EQ(a.project, u"brevlin.example");
  EXPECT_EQ(a.login, u"alice");
  EXPECT_EQ(a.pass, passwordHash(u"alice"));
  EXPECT_EQ(a.appid, u"aid1");
  EXPECT_EQ(a.pin, u"pin1");
  EXPECT_EQ(serviceAccountOf(unnamed, u"", u"", u"").accountName, u"bob@share.brevlin.example");
  EXPECT_EQ(findAccount({named, unnamed}, u"bob@share.brevlin.example"), 1);
  EXPECT_EQ(findAccount({named, unnamed}, u"bob"), -1);
}

class StoredAccountsTest : public test::ServiceTest {};

// Loading hands every account to the upload manager under its key with its
// auto flag: the auto account connects with the stored hash alone, the other
// one waits idle, and an unnamed one is found under login@project.
TEST_F(StoredAccountsTest, LoadedAccountsBecomeGroupsAndConnectWithTheStoredHash) {
  ConfigStore store;
  StoredAccount demo = entry(u"", u"demo", u"brevlin", true);
  demo.hash = passwordHash(u"demo");
  StoredAccount idle = entry(u"spare", u"demo", u"brevlin", false);
  idle.hash = passwordHash(u"demo");
  StoredAccount wrong = entry(u"wrong", u"demo", u"brevlin", true);
  wrong.hash = passwordHash(u"not the password");
  writeAccounts(store, {demo, idle, wrong});

  Network net;
  net.setStore(store);
  loadAccounts(store, emulator->endpoint(), u"appid-1", u"",
               [&](const ServiceAccount& a, bool autoConnect) { net.addOrUpdateGroup(a, autoConnect); });
  ASSERT_EQ(net.groupCount(), 3u);
  const int32_t unnamed = net.findGroup(u"demo@brevlin");
  ASSERT_GE(unnamed, 0);
  UploadGroup* g = net.groupAt(unnamed);
  UploadGroup* refused = net.groupAt(net.findGroup(u"wrong"));
  ASSERT_NE(refused, nullptr);
  for (int i = 0; i < 400 && (g->state != kGroupConnected || refused->state != kGroupRefused); ++i) {
    net.tick();
    platform::sleepMs(25);
  }
  EXPECT_EQ(g->state, kGroupConnected);
  EXPECT_EQ(refused->state, kGroupRefused);
  EXPECT_EQ(net.groupAt(net.findGroup(u"spare"))->state, kGroupIdle);
  EXPECT_EQ(g->account.appid, u"appid-1");
  EXPECT_EQ(g->account.pass, u"6c5ac7b4d3bd3311f033f971196cfa75");
}

}  // namespace
}  // namespace brevlin
