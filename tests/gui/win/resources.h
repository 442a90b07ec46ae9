// Resource identifiers of the window layer's test program.
#pragma once

#define IDD_TEST 100
#define IDC_EDIT 1000
