#include "platform/folders.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "platform/file.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <unistd.h>

#include <cstdlib>
#endif

namespace brevlin::platform {
namespace {

using test::readBytes;
using test::ScratchDir;
using test::writeBytes;

const char16_t S = kPathSeparator;

TEST(Folders, PathConventions) {
  struct Case {
    std::u16string path;
    bool absolute;
  };
#ifdef _WIN32
  const Case cases[] = {{u"C:\\x", true}, {u"c:", true}, {u"\\\\srv\\share", true},
                        {u"x\\y", false}, {u"", false},  {u"\\x", false}};
#else
  const Case cases[] = {{u"/x", true}, {u"/", true}, {u"x/y", false}, {u"", false}, {u"C:\\x", false}};
#endif
  for (const Case& c : cases) EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << toUtf8(c.path);

  EXPECT_EQ(withTrailingSeparator(u""), std::u16string(1, S));
  EXPECT_EQ(withTrailingSeparator(u"a"), u"a" + std::u16string(1, S));
  EXPECT_EQ(withTrailingSeparator(u"a" + std::u16string(1, S)), u"a" + std::u16string(1, S));
}

TEST(Folders, SystemFoldersExistAndHaveTheirShape) {
  std::u16string temp, app, program, folder, desktop, documents;
  ASSERT_TRUE(tempFolder(temp));
  EXPECT_EQ(temp.back(), S);
  EXPECT_TRUE(isAbsolutePath(temp));
  EXPECT_TRUE(folderExists(temp));

  ASSERT_TRUE(appDataFolder(app));
  EXPECT_TRUE(isAbsolutePath(app));
  EXPECT_NE(app.back(), S);

  ASSERT_TRUE(desktopFolder(desktop));
  ASSERT_TRUE(documentsFolder(documents));
  EXPECT_TRUE(isAbsolutePath(desktop));
  EXPECT_TRUE(isAbsolutePath(documents));

  ASSERT_TRUE(programPath(program));
  ASSERT_TRUE(programFolder(folder));
  EXPECT_TRUE(fileExists(program));
  EXPECT_TRUE(folderExists(folder));
  EXPECT_EQ(program.substr(0, folder.size() + 1), withTrailingSeparator(folder));
  EXPECT_NE(asciiLower(program).find(u"brevlin_tests"), std::u16string::npos);
}

TEST(Folders, CreateListAndRemoveTrees) {
  ScratchDir dir;
  const std::u16string deep = dir.file(u"a") + S + u"b" + S + u"c";
  EXPECT_FALSE(createFolder(deep));  // one level only
  ASSERT_TRUE(createFolderTree(deep));
  EXPECT_TRUE(createFolderTree(deep));  // already there is fine
  EXPECT_FALSE(createFolder(deep));     // but not for the one-level form
  writeBytes(dir.file(u"a") + S + u"file.txt", "12345");
  writeBytes(dir.file(u".hidden"), "");
  // A file in the way of a folder level.
  EXPECT_FALSE(createFolderTree(dir.file(u".hidden") + S + u"x"));

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(listFolder(dir.file(u"a"), entries));
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& x, const FolderEntry& y) { return x.name < y.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, u"b");
  EXPECT_TRUE(entries[0].isFolder);
  EXPECT_EQ(entries[1].name, u"file.txt");
  EXPECT_FALSE(entries[1].isFolder);
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_GT(entries[1].lastWrite, 116444736000000000ull);  // after 1970
  EXPECT_FALSE(entries[1].hidden);

#ifndef _WIN32
  ASSERT_TRUE(listFolder(dir.path(), entries));
  const auto hidden =
      std::find_if(entries.begin(), entries.end(), [](const FolderEntry& e) { return e.name == u".hidden"; });
  ASSERT_NE(hidden, entries.end());
  EXPECT_TRUE(hidden->hidden);
#endif

  EXPECT_FALSE(listFolder(dir.file(u"missing"), entries));
  EXPECT_FALSE(removeFolder(dir.file(u"a")));  // not empty
  EXPECT_TRUE(removeFolder(deep));
  EXPECT_TRUE(removeTree(dir.file(u"a")));
  EXPECT_FALSE(folderExists(dir.file(u"a")));
  EXPECT_FALSE(removeTree(dir.file(u"a")));
}

// A download folder may lie deep: whole paths far beyond 260 units are
// created, written, listed, renamed and removed like short ones, also when
// written with "." levels.
TEST(Folders, PathsBeyondTheClassicLimit) {
  ScratchDir dir;
  std::u16string deep = dir.path();
  for (int i = 0; i < 8; ++i) deep += S + std::u16string(60, static_cast<char16_t>(u'k' + i));
  ASSERT_GT(deep.size(), 400u);
  ASSERT_TRUE(createFolderTree(deep));
  EXPECT_TRUE(folderExists(deep));
  const std::u16string file = deep + S + u"." + S + u"data.bin";
  writeBytes(file, "long way down");
  EXPECT_TRUE(fileExists(deep + S + u"data.bin"));
  uint64_t size = 0;
  EXPECT_TRUE(fileSize(file, size));
  EXPECT_EQ(size, 13u);
  uint64_t room = 0;
  EXPECT_TRUE(freeSpace(deep, room));
  EXPECT_TRUE(renameFile(file, deep + S + u"moved.bin", false));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(listFolder(deep, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, u"moved.bin");
  EXPECT_EQ(readBytes(deep + S + u"moved.bin"), "long way down");
  EXPECT_TRUE(deleteFile(deep + S + u"moved.bin"));
  EXPECT_TRUE(removeFolder(deep));
  EXPECT_TRUE(removeTree(dir.path() + S + std::u16string(60, u'k')));
  EXPECT_FALSE(pathExists(dir.path() + S + std::u16string(60, u'k')));
}

#ifndef _WIN32
// A linked folder is removed as a link: what it points to survives.
TEST(Folders, RemoveTreeDoesNotFollowLinks) {
  ScratchDir dir;
  const std::u16string keep = dir.file(u"keep"), doomed = dir.file(u"doomed");
  ASSERT_TRUE(createFolder(keep));
  writeBytes(keep + u"/precious.txt", "x");
  ASSERT_TRUE(createFolder(doomed));
  ASSERT_EQ(symlink(toUtf8(keep).c_str(), toUtf8(doomed + u"/link").c_str()), 0);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(listFolder(doomed, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].reparse);
  EXPECT_TRUE(entries[0].isFolder);
  EXPECT_TRUE(removeTree(doomed));
  EXPECT_TRUE(fileExists(keep + u"/precious.txt"));
}
#endif

TEST(Folders, CurrentFolderRoundTrip) {
  ScratchDir dir;
  std::u16string before, inside;
  ASSERT_TRUE(currentFolder(before));
  EXPECT_NE(before.back(), S);
  ASSERT_TRUE(setCurrentFolder(dir.path()));
  ASSERT_TRUE(currentFolder(inside));
  // Relative names resolve in the current folder.
  writeBytes(u"rel.txt", "r");
  EXPECT_TRUE(setCurrentFolder(before));
  EXPECT_TRUE(fileExists(dir.file(u"rel.txt")));
  EXPECT_FALSE(setCurrentFolder(dir.file(u"missing")));
  std::u16string after;
  ASSERT_TRUE(currentFolder(after));
  EXPECT_EQ(after, before);
}

#ifndef _WIN32
// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) {
      had_ = true;
      value_ = v;
    }
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_, value_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string value_;
};

TEST(Folders, XdgLocations) {
  ScratchDir dir;
  EnvGuard home("HOME"), config("XDG_CONFIG_HOME"), tmp("TMPDIR");
  const std::string root = toUtf8(dir.path());
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/cfg/").c_str(), 1);
  setenv("TMPDIR", (root + "/t").c_str(), 1);
  std::u16string out;
  ASSERT_TRUE(appDataFolder(out));
  EXPECT_EQ(out, dir.path() + u"/cfg");
  ASSERT_TRUE(tempFolder(out));
  EXPECT_EQ(out, dir.path() + u"/t/");

  // Without the user-dirs file and without ~/Desktop: the home folder.
  ASSERT_TRUE(desktopFolder(out));
  EXPECT_EQ(out, dir.path());
  ASSERT_TRUE(createFolder(dir.file(u"Desktop")));
  ASSERT_TRUE(desktopFolder(out));
  EXPECT_EQ(out, dir.file(u"Desktop"));

  ASSERT_TRUE(createFolderTree(dir.file(u"cfg")));
  ASSERT_TRUE(createFolder(dir.file(u"Schreibtisch")));
  ASSERT_TRUE(createFolder(dir.file(u"Dokumente")));
  writeBytes(dir.file(u"cfg/user-dirs.dirs"),
             "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
             "XDG_DOCUMENTS_DIR=\"" +
                 root + "/Dokumente\"\n");
  ASSERT_TRUE(desktopFolder(out));
  EXPECT_EQ(out, dir.file(u"Schreibtisch"));
  ASSERT_TRUE(documentsFolder(out));
  EXPECT_EQ(out, dir.file(u"Dokumente"));
}
#endif

}  // namespace
}  // namespace brevlin::platform
