// No clipboard on the POSIX build: the clipboard watcher and the dialogs that
// read it are Windows-only.
#include "platform/clipboard.h"

namespace brevlin::platform {

bool clipboardText(void*, std::u16string&) { return false; }

}  // namespace brevlin::platform
