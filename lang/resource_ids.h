/* Resource and command numbers shared by the language resource scripts, the
   client's own resource script and the window code. Plain macros, so the
   resource compiler reads them too. The numbers are fixed: the client looks
   resources up by number in whichever language library is loaded. */
#ifndef BREVLIN_RESOURCE_IDS_H
#define BREVLIN_RESOURCE_IDS_H

/* Main window: title string, icon, menu and accelerator table. */
#define BRV_IDR_MAIN 128

/* Menus. The views pick submenus by position, see each script. */
#define BRV_MENU_TRANSFERS 205 /* transfers view context menu, submenus 0-7 */
#define BRV_MENU_LINKS 206     /* links view context menu, submenus 0-1 */
#define BRV_MENU_EXPLORER 216  /* local files view context menu, submenus 0-1 */
#define BRV_MENU_MAIN_POPUP 226 /* toolbar menu button: 0 full view, 1 compact view */
#define BRV_MENU_TRAY 400      /* tray icon: submenu 0, item 0 is the default */

/* Bitmaps at 100 % display scaling (96 dpi) and their larger drawings for
   150 % (144 dpi) and 200 % (192 dpi): the same layout, every image 1.5 or 2
   times as large. Other scalings take the next larger drawing and reduce it
   (or the 200 % one and enlarge it). */
#define BRV_BMP_TABS 208      /* account tabs: 3 images of 16 px, key colour RGB(248,248,248) */
#define BRV_BMP_TRANSFERS 215 /* transfer rows: 6 images of 16 px, key colour white */
#define BRV_BMP_TOOLBAR 224   /* toolbar grid: 10 rows x 4 states of 32 px cells */
#define BRV_BMP_SCALE_150 1000 /* add to an id for the 150 % drawing */
#define BRV_BMP_SCALE_200 2000 /* add to an id for the 200 % drawing */

/* Toolbar images (rows of the grid; columns normal, pressed, hot, disabled). */
#define BRV_TBI_DOWNLOAD 0
#define BRV_TBI_UPLOAD 1
#define BRV_TBI_SETTINGS 2
#define BRV_TBI_ACCOUNTS 3
#define BRV_TBI_MENU 4
#define BRV_TBI_COMPACT 5
#define BRV_TBI_HELP 6
#define BRV_TBI_RESUME 7
#define BRV_TBI_REMOVE 8
#define BRV_TBI_PAUSE 9

/* Commands (WM_COMMAND identifiers). The toolbar's tool tips are the string
   resources of the same numbers (500 to 510). */
#define BRV_CMD_ACCOUNTS 500
#define BRV_CMD_UPLOAD_SELECTION 501
#define BRV_CMD_MENU 503
#define BRV_CMD_SETTINGS 504
#define BRV_CMD_RESUME 505
#define BRV_CMD_PAUSE 506
#define BRV_CMD_REMOVE_BUTTON 507
#define BRV_CMD_DOWNLOAD 508
#define BRV_CMD_COMPACT 509
#define BRV_CMD_HELP 510
#define BRV_CMD_EXIT 32779
#define BRV_CMD_RESTORE 32780
#define BRV_CMD_REMOVE 32782
#define BRV_CMD_COPY_LINKS 32783
#define BRV_CMD_OPEN_LINK 32784
#define BRV_CMD_CHECK_UPDATES 32785
#define BRV_CMD_SAVE_LINKS 32787
#define BRV_CMD_UPLOAD_TO_ACCOUNT 32788
#define BRV_CMD_FEEDBACK 32789
#define BRV_CMD_UPLOAD_FILE 32790
#define BRV_CMD_SHOW_IN_FOLDER 32791
#define BRV_CMD_OPEN_FILE 32792
#define BRV_CMD_EXPLORER_UPLOAD 32786 /* the explorer uploads its selection */
#define BRV_CMD_EXPLORER_UPLOAD_FOCUSED 32793 /* the same when its list has the focus */
#define BRV_CMD_PAUSE_SELECTED 32794
#define BRV_CMD_RESUME_SELECTED 32795
#define BRV_CMD_PREMIUM 32796
#define BRV_CMD_ABOUT 57664
#define BRV_CMD_APP_EXIT 57665

#endif
