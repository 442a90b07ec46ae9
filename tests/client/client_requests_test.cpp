// Account requests of the terminal commands applied to a store, and the
// account an upload request goes to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client_requests.h"
#include "core/config_store.h"
#include "core/text.h"

namespace brevlin {
namespace {

StoredAccount account(const char16_t* name, const char16_t* login, const char16_t* hash) {
  StoredAccount e;
  e.name = name;
  e.login = login;
  e.hash = hash;
  e.project = u"brevlin.example";
  e.autoConnect = true;
  return e;
}

TEST(ClientRequests, AccountChangesOnTheStore) {
  ConfigStore store;
  writeAccounts(store, {account(u"work", u"alice", u"h1"), account(u"", u"bob", u"h2")});
  std::u16string reply;
  AccountChange change;

  // Replacing by name with an empty hash keeps the stored one.
  StoredAccount changed = account(u"work", u"alice2", u"");
  changed.autoConnect = false;
  ASSERT_EQ(applyAccountRequest(store, accountAddRequest(changed), reply, change), 0) << toUtf8(reply);
  EXPECT_EQ(change.kind, AccountChange::kAdded);
  std::vector<StoredAccount> now = readAccounts(store);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].login, u"alice2");
  EXPECT_EQ(now[0].hash, u"h1");
  EXPECT_FALSE(now[0].autoConnect);

  // The unnamed account is removed by its key; the rest moves up.
  ASSERT_EQ(applyAccountRequest(store, accountRemoveRequest(u"bob@brevlin.example"), reply, change), 0);
  EXPECT_EQ(change.key, u"bob@brevlin.example");
  EXPECT_EQ(readAccounts(store).size(), 1u);
  EXPECT_FALSE(store.has(u"user[1]"));

  // A registered account goes to the end with its e-mail as name and login.
  ASSERT_EQ(applyAccountRequest(store, accountAppendRequest(u"me@x.example", u"h3", u"brevlin.example"),
                                reply, change),
            0);
  now = readAccounts(store);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[1].name, u"me@x.example");
  EXPECT_EQ(now[1].login, u"me@x.example");
  EXPECT_TRUE(now[1].autoConnect);

  // Refusals leave the store as it was.
  const struct {
    std::vector<std::u16string> fields;
    const char* why;
  } refused[] = {
      {accountAddRequest(account(u"new", u"carol", u"")), "a new account needs a password"},
      {accountAddRequest(account(u"", u"carol", u"h")), "an account needs a name and a login"},
      {accountRemoveRequest(u"nobody"), "no account nobody"},
      {{u"account-add", u"short"}, "unknown request"},
      {{}, "unknown request"},
  };
  const auto before = store.entries();
  for (const auto& r : refused) {
    EXPECT_EQ(applyAccountRequest(store, r.fields, reply, change), 1) << r.why;
    EXPECT_EQ(toUtf8(reply), r.why);
    EXPECT_EQ(change.kind, AccountChange::kNone);
  }
  EXPECT_EQ(store.entries(), before);
}

// Texts typed on a terminal or handed over by another start are stored the
// way the store keeps them: trimmed, line breaks joined. The change names the
// account as stored, so the group it connects has the stored key.
TEST(ClientRequests, AccountTextsAreCleanedWhereTheyEnter) {
  ConfigStore store;
  std::u16string reply;
  AccountChange change;
  StoredAccount typed = account(u" spaced", u" demo\r\n", u"h1");
  typed.project = u"brevlin.example ";
  ASSERT_EQ(applyAccountRequest(store, accountAddRequest(typed), reply, change), 0);
  EXPECT_EQ(toUtf8(reply), "account spaced added");
  EXPECT_EQ(change.key, u"spaced");
  EXPECT_EQ(change.entry.login, u"demo");
  ASSERT_EQ(applyAccountRequest(store, accountAppendRequest(u" me@x.example\n", u"h2", u" brevlin.example"),
                                reply, change),
            0);
  EXPECT_EQ(change.key, u"me@x.example");
  const std::vector<StoredAccount> now = readAccounts(store);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].name, u"spaced");
  EXPECT_EQ(now[0].login, u"demo");
  EXPECT_EQ(now[0].project, u"brevlin.example");
  EXPECT_EQ(now[1].name, u"me@x.example");
  EXPECT_EQ(now[1].project, u"brevlin.example");
  for (const auto& [key, value] : store.entries())
    EXPECT_TRUE(ConfigStore::storable(key, value)) << toUtf8(key);

  // The same name typed with its blanks again changes it; removing it too.
  typed.login = u"other";
  ASSERT_EQ(applyAccountRequest(store, accountAddRequest(typed), reply, change), 0);
  EXPECT_EQ(toUtf8(reply), "account spaced changed");
  ASSERT_EQ(applyAccountRequest(store, accountRemoveRequest(u" spaced "), reply, change), 0);
  EXPECT_EQ(change.key, u"spaced");
  EXPECT_EQ(readAccounts(store).size(), 1u);

  // A name of blanks only is no name.
  EXPECT_EQ(applyAccountRequest(store, accountAddRequest(account(u" \r\n", u"x", u"h")), reply, change), 1);
}

TEST(ClientRequests, UploadAccountKey) {
  ConfigStore store;
  EXPECT_EQ(uploadAccountKey(store, u""), u"");  // none stored: wait for the first
  writeAccounts(store, {account(u"", u"bob", u"h"), account(u"work", u"alice", u"h")});
  const struct {
    const char16_t* requested;
    const char16_t* key;
  } cases[] = {
      {u"", u"bob@brevlin.example"},  // the first stored account
      {u"work", u"work"},
      {u"bob@brevlin.example", u"bob@brevlin.example"},
      {u"later", u"later"},  // not there yet: kept for when it is added
  };
  for (const auto& c : cases) EXPECT_EQ(toUtf8(uploadAccountKey(store, c.requested)), toUtf8(c.key));
}

}  // namespace
}  // namespace brevlin
