#include "ui/dialogs/settings_dlg.h"
