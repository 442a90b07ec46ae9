; The Brevlin installer.
;
; Installs the client, the updater, the language libraries and the language
; list into Program Files\Brevlin; gives the installation its identity (a new
; random identifier, stored reversed in HKLM\System\Software\Config "BootMS",
; kept when the computer already has one); leaves a partner code for the
; client's first start in %TEMP%\brevlin.pin when started with /PIN=CODE
; (1 to 16 characters); writes the uninstall entry that the updater keeps up
; to date, and a Start-menu entry. /S installs without asking; the
; uninstaller (also /S) removes what was installed and leaves the user's
; settings and queues in %APPDATA%\Brevlin.
;
; Built by the Windows presets (installer/CMakeLists.txt):
;   makensis -DSETTINGS=build/installer/settings.nsh -DBINDIR=build/bin -DOUTFILE=setup.exe brevlin.nsi
; settings.nsh defines VERSION, PUBLISHER, LANGLIST, ARTDIR, WEBSITE and, for
; the 64-bit build, WIN64 (the makensis call then names the amd64-unicode
; target). The client brevlin.exe is packed when BINDIR holds it.

Unicode true
!include "${SETTINGS}"
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"
!include "x64.nsh"

!ifndef BINDIR | OUTFILE
  !error "BINDIR and OUTFILE must be defined"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevlin Client"
!define IDENTITY_KEY "System\Software\Config"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define CLIENT_CLASS "BrevlinWndClass"

; The client, as the build names it.
!if /FileExists "${BINDIR}\brevlin.exe"
  !define CLIENT_FILE "${BINDIR}\brevlin.exe"
!else if /FileExists "${BINDIR}\Brevlin.exe"
  !define CLIENT_FILE "${BINDIR}\Brevlin.exe"
!else
  !warning "no brevlin.exe in ${BINDIR}: the installer is made without the client"
!endif

Name "Brevlin"
OutFile "${OUTFILE}"
!ifdef WIN64
  InstallDir "$PROGRAMFILES64\Brevlin"
!else
  InstallDir "$PROGRAMFILES\Brevlin"
!endif
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "Brevlin ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
ManifestDPIAware true

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "Brevlin"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "Brevlin Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${PUBLISHER}"

; --- look ---------------------------------------------------------------------
!define MUI_ICON "${ARTDIR}\brevlin.ico"
!define MUI_UNICON "${ARTDIR}\brevlin.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${ARTDIR}\installer_wizard.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${ARTDIR}\installer_wizard.bmp"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${ARTDIR}\installer_header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${ARTDIR}\installer_header.bmp"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef CLIENT_FILE
  !define MUI_FINISHPAGE_RUN "$INSTDIR\Brevlin.exe"
!endif
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the default; otherwise the user's language when it is one of these.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"

LangString PinRefused ${LANG_ENGLISH} "The partner code is not used: it must have 1 to 16 characters."
LangString PinRefused ${LANG_GERMAN} "Der Partnercode wird nicht verwendet: Er muss 1 bis 16 Zeichen haben."
LangString StillRunning ${LANG_ENGLISH} "Brevlin is still running. Please close it and try again."
LangString StillRunning ${LANG_GERMAN} "Brevlin läuft noch. Bitte beenden Sie es und versuchen Sie es erneut."

; --- shared steps ----------------------------------------------------------------

; Ends a running client the way its own Exit command does (it saves its
; queues first) and waits for its process to end. Sets the error flag when
; it is still running afterwards.
!macro CloseClient un
Function ${un}CloseClient
  Push $0
  Push $1
  Push $2
  ClearErrors
  FindWindow $0 "${CLIENT_CLASS}"
  ${If} $0 <> 0
    System::Call "user32::GetWindowThreadProcessId(p r0, *i .r1)"
    System::Call "kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2"  ; SYNCHRONIZE
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=10000
    ${If} $2 P<> 0
      System::Call "kernel32::WaitForSingleObject(p r2, i 20000)"
      System::Call "kernel32::CloseHandle(p r2)"
    ${EndIf}
    FindWindow $0 "${CLIENT_CLASS}"
    ${If} $0 <> 0
      SetErrors
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CloseClient ""
!insertmacro CloseClient "un."

; A new installation identity: 32 lowercase hexadecimal digits of a fresh
; random GUID (the system's random source), on the stack.
Function NewIdentity
  Push $0
  Push $1
  Push $2
  Push $3
  System::Call "ole32::CoCreateGuid(g .r0)"   ; "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  StrCpy $1 ""
  StrCpy $2 0
  ${Do}
    StrCpy $3 $0 1 $2
    ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
    IntOp $2 $2 + 1
    ${If} $3 S== "{"
    ${OrIf} $3 S== "}"
    ${OrIf} $3 S== "-"
      ${Continue}
    ${EndIf}
    ${Select} $3
      ${Case} "A"
        StrCpy $3 "a"
      ${Case} "B"
        StrCpy $3 "b"
      ${Case} "C"
        StrCpy $3 "c"
      ${Case} "D"
        StrCpy $3 "d"
      ${Case} "E"
        StrCpy $3 "e"
      ${Case} "F"
        StrCpy $3 "f"
    ${EndSelect}
    StrCpy $1 "$1$3"
  ${Loop}
  StrCpy $0 $1
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; The text on the stack with its characters in reverse order.
Function Reverse
  Exch $0
  Push $1
  Push $2
  Push $3
  StrCpy $1 ""
  StrLen $2 $0
  ${While} $2 > 0
    IntOp $2 $2 - 1
    StrCpy $3 $0 1 $2
    StrCpy $1 "$1$3"
  ${EndWhile}
  StrCpy $0 $1
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Function .onInit
  !ifdef WIN64
    ${IfNot} ${RunningX64}
      MessageBox MB_ICONSTOP "This installer is for 64-bit Windows." /SD IDOK
      Abort
    ${EndIf}
    SetRegView 64
  !endif
FunctionEnd

Function un.onInit
  !ifdef WIN64
    SetRegView 64
  !endif
FunctionEnd

; --- install ---------------------------------------------------------------------------
Section "Brevlin" SecMain
  SectionIn RO
  Call CloseClient
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "$(StillRunning)" /SD IDOK
    Abort
  ${EndIf}

  SetOutPath "$INSTDIR"
  !ifdef CLIENT_FILE
    File "/oname=Brevlin.exe" "${CLIENT_FILE}"
  !endif
  File "${BINDIR}\update.exe"
  File "${BINDIR}\brevlin_*.dll"
  File "${BINDIR}\${LANGLIST}"

  ; The installation identity: kept when the computer has one, so that a
  ; reinstallation finds its queues and accounts again.
  ReadRegStr $0 HKLM "${IDENTITY_KEY}" "BootMS"
  ${If} $0 == ""
    Call NewIdentity
    Call Reverse
    Pop $0
    WriteRegStr HKLM "${IDENTITY_KEY}" "BootMS" $0
  ${EndIf}

  ; The partner code, for the client to read and delete at its next start.
  ClearErrors
  ${GetParameters} $R0
  ${GetOptions} $R0 "/PIN=" $R1
  ${IfNot} ${Errors}
    StrLen $R2 $R1
    ${If} $R2 >= 1
    ${AndIf} $R2 <= 16
      FileOpen $R3 "$TEMP\brevlin.pin" w
      FileWrite $R3 $R1    ; 8-bit text, no terminator
      FileClose $R3
    ${Else}
      DetailPrint "$(PinRefused)"
    ${EndIf}
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Brevlin"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${WEBSITE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  !ifdef CLIENT_FILE
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Brevlin.exe,0"
  !else
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  !endif
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  SetShellVarContext all
  !ifdef CLIENT_FILE
    CreateShortCut "$SMPROGRAMS\Brevlin.lnk" "$INSTDIR\Brevlin.exe" "" "$INSTDIR\Brevlin.exe" 0
  !endif
SectionEnd

; --- uninstall ---------------------------------------------------------------------------
Section "Uninstall"
  Call un.CloseClient
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "$(StillRunning)" /SD IDOK
    Abort
  ${EndIf}

  Delete "$INSTDIR\Brevlin.exe"
  Delete "$INSTDIR\update.exe"
  Delete "$INSTDIR\brevlin_*.dll"
  Delete "$INSTDIR\${LANGLIST}"
  ; What updates and the client leave in the program folder.
  Delete "$INSTDIR\version.bvu"
  Delete "$INSTDIR\company.bvu"
  Delete "$INSTDIR\update.bat"
  Delete "$INSTDIR\autorun.bat"
  Delete "$INSTDIR\*.bvpart"
  Delete "$INSTDIR\md5cache.ini"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"   ; only when nothing else is left in it

  SetShellVarContext all
  Delete "$SMPROGRAMS\Brevlin.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The client's start with Windows would point at a removed program.
  DeleteRegValue HKCU "${RUN_KEY}" "Brevlin"
  ; The identity and %APPDATA%\Brevlin stay: a later installation on this
  ; computer finds the user's queues and accounts again.
SectionEnd
