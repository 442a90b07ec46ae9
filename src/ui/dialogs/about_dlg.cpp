#include "ui/dialogs/about_dlg.h"
