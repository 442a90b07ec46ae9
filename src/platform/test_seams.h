// Where the test builds let a test stand in for the user in front of a
// system window the driver cannot work (the folder browser) and see what
// would have left the program (a link opened in the browser). The folder
// is named by the environment variable BREVLIN_TEST_SEAMS; without it, and
// always in the product, nothing here does anything.
#pragma once

#include <string>

namespace brevlin::platform {

// True when this build has the seams and BREVLIN_TEST_SEAMS names a folder.
bool testSeamsOn();

// The answer a test left for the window `name`: the first line of the file
// "<name>.answer" (UTF-8) in the seam folder, which is then removed (one
// answer per opening). An empty file is the user cancelling. False when
// there is no answer: the real window opens.
bool seamAnswer(const char16_t* name, std::u16string& answer);

// Appends `line` (UTF-8, with a line break) to "<name>.log" in the seam
// folder. False when the seams are off: the real action happens.
bool seamRecord(const char16_t* name, const std::u16string& line);

}  // namespace brevlin::platform
