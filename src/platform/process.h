// Starting programs and opening links.
#pragma once

#include <string>

namespace brevlin::platform {

// Starts a program with a parameter text; does not wait. Windows:
// ShellExecute with the verb "open" (shown normally); POSIX: fork and exec,
// the parameters split at spaces.
bool startProgram(const std::u16string& program, const std::u16string& parameters,
                  const std::u16string& workingFolder = {});

// Opens a link in the default browser. Windows: "rundll32.exe" with
// "url.dll,FileProtocolHandler " + link; POSIX: xdg-open.
bool openLink(const std::u16string& link);

// The process id of the running program.
unsigned long processId();

}  // namespace brevlin::platform
