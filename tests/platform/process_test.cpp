#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/text.h"
#include "platform/file.h"
#include "platform/sysinfo.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <cstdlib>
#endif

namespace brevlin::platform {
namespace {

using test::ScratchDir;

using test::waitForFile;

TEST(Process, IdAndVersionText) {
  EXPECT_NE(processId(), 0ul);
  EXPECT_EQ(processId(), processId());
  const std::string text = toUtf8(windowsVersionText());
  EXPECT_TRUE(std::regex_match(text, std::regex("\\S.* x(32|64) .*, Build: \\S+"))) << text;
}

TEST(Process, MissingProgramFails) {
  ScratchDir dir;
  EXPECT_FALSE(startProgram(dir.file(u"no-such-program"), u"x"));
  EXPECT_FALSE(startProgram(u"", u""));
  EXPECT_FALSE(openLink(u""));
}

#ifndef _WIN32
std::u16string writeScript(const ScratchDir& dir, const std::u16string& name, const std::string& body) {
  const std::u16string path = dir.file(name);
  test::writeBytes(path, "#!/bin/sh\n" + body);
  chmod(toUtf8(path).c_str(), 0755);
  return path;
}

// Parameters are split at spaces; the working folder is the one asked for.
TEST(Process, StartsWithParametersAndWorkingFolder) {
  ScratchDir dir;
  const std::u16string out = dir.file(u"out.txt");
  const std::u16string script =
      writeScript(dir, u"record.sh", "{ echo \"$#:$1:$2\"; pwd; } > \"$3.tmp\" && mv \"$3.tmp\" \"$3\"\n");
  ASSERT_TRUE(startProgram(script, u"one  two " + out, dir.path()));
  ASSERT_TRUE(waitForFile(out));
  EXPECT_EQ(test::readBytes(out), "3:one:two\n" + toUtf8(dir.path()) + "\n");
  EXPECT_FALSE(startProgram(script, u"a", dir.file(u"missing-folder")));
}

// A link goes to the opener as one argument, whatever it holds.
TEST(Process, OpenLinkPassesTheLinkWhole) {
  ScratchDir dir;
  const std::u16string out = dir.file(u"link.txt");
  writeScript(dir, u"xdg-open",
              "printf '%s|%s' \"$#\" \"$1\" > \"" + toUtf8(out) + ".tmp\" && /bin/mv \"" + toUtf8(out) +
                  ".tmp\" \"" + toUtf8(out) + "\"\n");
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  setenv("PATH", toUtf8(dir.path()).c_str(), 1);
  const bool started = openLink(u"http://example.test/a b?x=1&y=2 --help");
  setenv("PATH", "/nonexistent", 1);
  const bool startedWithout = openLink(u"http://example.test/");
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(started);
  EXPECT_FALSE(startedWithout);  // no opener installed: quietly false
  ASSERT_TRUE(waitForFile(out));
  EXPECT_EQ(test::readBytes(out), "1|http://example.test/a b?x=1&y=2 --help");
}
#else
TEST(Process, StartsWithParametersAndWorkingFolder) {
  ScratchDir dir;
  const std::u16string out = dir.file(u"out.txt");
  ASSERT_TRUE(startProgram(u"cmd.exe", u"/c cd > out.txt", dir.path()));
  ASSERT_TRUE(waitForFile(out));
  EXPECT_EQ(asciiLower(trim(fromUtf8(test::readBytes(out)))), asciiLower(dir.path()));
}
#endif

}  // namespace
}  // namespace brevlin::platform
