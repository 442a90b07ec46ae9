#include "platform/test_seams.h"

#include <cstdlib>

#include "brevlin_settings.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/utf8.h"

namespace brevlin::platform {

namespace {

constexpr char kSeamVariable[] = "BREVLIN_TEST_SEAMS";
constexpr uint64_t kAnswerMaxBytes = 64 * 1024;

bool seamFolder(std::u16string& folder) {
  if (!settings::kTestSeams) return false;
  const char* value = std::getenv(kSeamVariable);
  if (!value || !*value) return false;
  folder = withTrailingSeparator(fromUtf8(value));
  return true;
}

}  // namespace

bool testSeamsOn() {
  std::u16string folder;
  return seamFolder(folder);
}

bool seamAnswer(const char16_t* name, std::u16string& answer) {
  std::u16string folder;
  if (!seamFolder(folder)) return false;
  const std::u16string path = folder + name + u".answer";
  std::string bytes;
  if (!readWholeFile(path, bytes, kAnswerMaxBytes)) return false;
  deleteFile(path);
  const size_t end = bytes.find_first_of("\r\n");
  answer = fromUtf8(std::string_view(bytes).substr(0, end));
  return true;
}

bool seamRecord(const char16_t* name, const std::u16string& line) {
  std::u16string folder;
  if (!seamFolder(folder)) return false;
  File file;
  if (!file.open(folder + name + u".log", Access::Write, ShareRead, Disposition::OpenAlways)) return true;
  uint64_t size = 0;
  const std::string bytes = toUtf8(line) + "\n";
  if (file.size(size) && file.seek(size)) file.write(bytes.data(), bytes.size());
  return true;
}

}  // namespace brevlin::platform
