// Resource identifiers of the updater.
#pragma once

#define IDD_MAIN 129
#define IDB_BANNER 201
#define IDI_MAIN 202
#define IDC_PROGRESS 1000
#define IDC_PERCENT 1001
