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

/* Dialog templates of the language libraries. */
#define BRV_DLG_ABOUT 100
#define BRV_DLG_CONNECT 202         /* the accounts dialog */
#define BRV_DLG_SET_PROGRAM 210     /* settings pages: program, explorer, network, download, digest */
#define BRV_DLG_SET_EXPLORER 211
#define BRV_DLG_SET_NETWORK 213
#define BRV_DLG_SET_DOWNLOAD 219
#define BRV_DLG_SET_DIGEST 230
#define BRV_DLG_DOWNLOAD 214        /* download a link */
#define BRV_DLG_DESTINATION 218     /* choose the account to upload to */
#define BRV_DLG_REGISTER 228        /* register a new account */
#define BRV_DLG_PREMIUM 232         /* premium code of a download */
#define BRV_DLG_FEEDBACK 225        /* a message to the service's team */
#define BRV_DLG_SHUTDOWN 234        /* the countdown before the shutdown after transfers */
#define BRV_DLG_LOCAL_HOST 206      /* the local files' folder history, a panel in their header */

/* Dialog controls. The numbers are fixed; a control number means the same
   thing in every template that has it (1021 is a number field on the network
   page and the links text of the download dialog: different templates). */
/* About box */
#define BRV_IDC_VERSION 1016
/* Accounts dialog */
#define BRV_IDC_LOGIN 1000
#define BRV_IDC_PASSWORD 1001
#define BRV_IDC_AUTO 1002
#define BRV_IDC_PROJECT 1004
#define BRV_IDC_NO_PASSWORD_NOTE 1007 /* shown when a stored account's hash is used */
#define BRV_IDC_ACCOUNT_LIST 1025
#define BRV_IDC_ACCOUNT_NAME 1026
#define BRV_IDC_SAVE 1027
#define BRV_IDC_DELETE 1028
#define BRV_IDC_USE 1029
#define BRV_IDC_REGISTER 1050
/* Registration */
#define BRV_IDC_EMAIL 1051
#define BRV_IDC_REG_PROJECT 1052
#define BRV_IDC_REG_LINK 1071 /* placeholder of the hyperlink */
/* Settings: program page */
#define BRV_IDC_LANGUAGE 1008
#define BRV_IDC_TRAY 1006
#define BRV_IDC_STOPCONFIRM 1058
#define BRV_IDC_POWEROFF 1060
#define BRV_IDC_REPORTS 1073
#define BRV_IDC_AUTOSTART 1075
/* Local files' folder history panel */
#define BRV_IDC_FOLDER_HISTORY 1009
/* Settings: explorer page */
#define BRV_IDC_HIDDEN 1012
#define BRV_IDC_SYSTEM 1013
#define BRV_IDC_LINKS 1014
/* Settings: network page (edit, spin) */
#define BRV_IDC_UPLOADS 1020
#define BRV_IDC_UPLOADS_SPIN 1019
#define BRV_IDC_DOWNLOADS 1039
#define BRV_IDC_DOWNLOADS_SPIN 1040
#define BRV_IDC_ATTEMPTS 1021
#define BRV_IDC_ATTEMPTS_SPIN 1022
#define BRV_IDC_TIMEOUT 1023
#define BRV_IDC_TIMEOUT_SPIN 1024
#define BRV_IDC_TIMEOUTATT 1056
#define BRV_IDC_TIMEOUTATT_SPIN 1057
/* Settings: download page */
#define BRV_IDC_DESTDIR 1033
#define BRV_IDC_SPYLINKS 1053
#define BRV_IDC_BROWSE_DESTDIR 1032
/* Settings: digest page */
#define BRV_IDC_MD5SPEED 1059
/* Download dialog */
#define BRV_IDC_LINKS_TEXT 1021
#define BRV_IDC_DL_ACCOUNT 1034
#define BRV_IDC_DESTINATION 1031 /* also the destination chooser's account list */
#define BRV_IDC_BROWSE_DESTINATION 1049
#define BRV_IDC_PREMIUM_CODE 1035
#define BRV_IDC_FORGET_CODE 1074
#define BRV_IDC_DL_PREMIUM_LINK 1044 /* placeholder of the hyperlink */
/* Destination chooser */
#define BRV_IDC_DEST_ACCOUNTS 1031
#define BRV_IDC_DEST_NEW_ACCOUNT 1055 /* ends the chooser with 6: the accounts dialog, then the chooser again */
/* Premium code dialog */
#define BRV_IDC_PREMIUM_EDIT 1077
#define BRV_IDC_PREMIUM_LINK 1076 /* placeholder of the hyperlink */
/* Feedback */
#define BRV_IDC_FEEDBACK_AUTHOR 1041
#define BRV_IDC_FEEDBACK_SUBJECT 1042
#define BRV_IDC_FEEDBACK_BODY 1043
#define BRV_IDC_FEEDBACK_ENDING 1045 /* the lines added below the message */
#define BRV_IDC_FEEDBACK_SYSTEM 1046 /* attach the Windows version text */
/* Shutdown countdown */
#define BRV_IDC_SHUTDOWN_TEXT 1079 /* string 600 with the seconds left */

/* Timers of the main window that dialogs start. */
#define BRV_TIMER_FEEDBACK 3
#define BRV_TIMER_REGISTRATION 4

#endif
