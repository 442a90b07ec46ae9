#include "ui/dialogs/folder_browser.h"
