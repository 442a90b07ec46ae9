// Starting programs and opening links through the shell.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide.h"
#include "platform/test_seams.h"

namespace brevlin::platform {

using win32::wide;
using win32::wideOrNull;

bool startProgram(const std::u16string& program, const std::u16string& parameters,
                  const std::u16string& workingFolder) {
  if (program.empty()) return false;
  const HINSTANCE r = ShellExecuteW(nullptr, L"open", wide(program), wideOrNull(parameters),
                                    wideOrNull(workingFolder), SW_SHOWNORMAL);
  // Values above 32 mean success.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

bool openLink(const std::u16string& link) {
  if (link.empty()) return false;
  // A test build under test sees the link instead of a browser opening.
  if (seamRecord(u"browser", link)) return true;
  return startProgram(u"rundll32.exe", u"url.dll,FileProtocolHandler " + link);
}

unsigned long processId() { return GetCurrentProcessId(); }

}  // namespace brevlin::platform
