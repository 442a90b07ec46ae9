/* Shared by the test driver and its step hook library. */
#pragma once

/* wParam of the WM_NULL the driver posts as a marker behind its own input. */
#define BREVLIN_DRIVER_MARK 0xB7E1
