/* Shared by the test driver and its step hook library. */
#pragma once

/* wParam of the WM_NULL the driver posts as a marker behind its own input. */
#define BREVLIN_DRIVER_MARK 0xB7E1

/* The drop of files (the driver's "drop" verb): the driver leaves the paths,
   UTF-16, each ended by a zero and the list by one more, in the file mapping
   named BREVLIN_DRIVER_DROP_DATA and posts the registered message
   BREVLIN_DRIVER_DROP_MESSAGE to the window; the hook, inside the window's
   process, makes the drop record there as the shell would and posts
   WM_DROPFILES to the window, then signals BrevlinDriverDropped-TID. */
#define BREVLIN_DRIVER_DROP_MESSAGE L"BrevlinDriverDrop"
#define BREVLIN_DRIVER_DROP_DATA L"BrevlinDriverDropData"
#define BREVLIN_DRIVER_DROP_MAX 65536
