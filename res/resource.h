#pragma once
// Resource numbers shared by the .rc file and the windows.

#define IDI_NAVUL_MAIN 1
#define IDI_NAVUL_ERROR 2
#define IDI_NAVUL_ABOUT 3
#define IDB_NAVUL_BANNER 10
