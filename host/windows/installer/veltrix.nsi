; Veltrix-Setup.exe: installs Veltrix for the current user, without elevation,
; into %LOCALAPPDATA%\Programs\Veltrix, with a Start-menu shortcut and an
; uninstaller that removes exactly the files it installed.
;
;   makensis -DSTAGE_DIR=<folder to install> -DLISTS_DIR=<folder of the file lists>
;            -DPRODUCT_VERSION=<version, such as 1.0.0> -DOUT_FILE=<path of Veltrix-Setup.exe>
;            [-DICON=<app_icon.ico>] [-DCMAKE=<cmake> -DSIGN_SCRIPT=<sign_files.cmake>] veltrix.nsi
;
; With SIGN_SCRIPT, the installer and the uninstaller it carries are handed to
; that script once written; it signs them when the build's environment names a
; certificate (VELTRIX_SIGN_PFX) and leaves them as they are otherwise.
;
; A second choice, on by default, has Veltrix open (in the background) when
; the user signs in to Windows: the same HKCU Run value that the program's own
; setting "Open Veltrix when I sign in to this PC" writes and removes. The
; uninstaller removes it.
;
; The file lists (install_files.nsh, uninstall_files.nsh) are written from the
; staged folder by write_file_lists.cmake.

; The program is 64-bit, and so is its installer (it runs where the program runs).
Target amd64-unicode

!ifndef STAGE_DIR
  !error "STAGE_DIR must name the folder that holds the files to install"
!endif
!ifndef LISTS_DIR
  !error "LISTS_DIR must name the folder that holds install_files.nsh and uninstall_files.nsh"
!endif
!ifndef PRODUCT_VERSION
  !error "PRODUCT_VERSION must give the version being installed (the build's, such as 1.0.0)"
!endif
!ifndef OUT_FILE
  !define OUT_FILE "Veltrix-Setup.exe"
!endif

!ifdef SIGN_SCRIPT
  !finalize '"${CMAKE}" "-DFILES=%1" -P "${SIGN_SCRIPT}"' = 0
  !uninstfinalize '"${CMAKE}" "-DFILES=%1" -P "${SIGN_SCRIPT}"' = 0
!endif

!define PRODUCT_NAME "Veltrix"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Veltrix"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Veltrix"
SetCompressor /SOLID lzma
!ifdef ICON
  Icon "${ICON}"
  UninstallIcon "${ICON}"
!endif

VIProductVersion "${PRODUCT_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 "FileDescription" "Veltrix Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright Veltrix"

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Veltrix runs all day, often only in the tray, and a running program keeps its
; files open: the one installed here is asked to end first, as its tray's "Quit"
; does (veltrix.exe --quit hands itself to it), and given ten seconds to go.
; Only when its window exists (hidden in the tray too): with nothing running,
; starting the program would only open it.
!macro QuitRunningVeltrix
  FindWindow $0 "VELTRIX_HOST_WINDOW"
  StrCmp $0 0 done
  IfFileExists "$INSTDIR\veltrix.exe" 0 done
  ExecWait '"$INSTDIR\veltrix.exe" --quit'
  StrCpy $1 0
  wait:
    FindWindow $0 "VELTRIX_HOST_WINDOW"
    StrCmp $0 0 gone
    IntCmp $1 50 gone
    Sleep 200
    IntOp $1 $1 + 1
    Goto wait
  gone:
    Sleep 500 ; the window goes first, the process and its open files just after
  done:
!macroend

Function QuitRunningVeltrix
  !insertmacro QuitRunningVeltrix
FunctionEnd

Function un.QuitRunningVeltrix
  !insertmacro QuitRunningVeltrix
FunctionEnd

Section "Veltrix"
  SectionIn RO
  SetShellVarContext current
  Call QuitRunningVeltrix
  !include "${LISTS_DIR}\install_files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Veltrix.lnk" "$INSTDIR\veltrix.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\veltrix.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Open Veltrix when I sign in to this PC"
  WriteRegStr HKCU "${RUN_KEY}" "Veltrix" '"$INSTDIR\veltrix.exe" --background'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.QuitRunningVeltrix
  ; Only what was installed: a file the user put in the folder stays, and so
  ; does the folder then.
  !include "${LISTS_DIR}\uninstall_files.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  Delete "$SMPROGRAMS\Veltrix.lnk"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "Veltrix"
SectionEnd
