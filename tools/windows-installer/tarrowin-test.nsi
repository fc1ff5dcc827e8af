; The Windows installer: both programs, the licence and the readme into
; %ProgramFiles%\Tarrowin Test\, a Start-menu shortcut to the dialog, and uninstall.exe
; (uninstall.nsi) beside them, registered in Add/Remove Programs. /S installs, and
; uninstalls, without a window.
; makensis -DVERSION=... -DDIALOG_EXE=... -DCHECK_EXE=... -DUNINSTALL_EXE=... -DLICENSE=...
;          -DREADME=... -DICON=... -DOUTFILE=... this file
; A 64-bit installer for the 64-bit programs: it also runs where no 32-bit layer is.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "common.nsh"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin

!define MUI_ICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Tarrowin Test developers"

; The Start-menu shortcut for every user of the machine, as the programs are.
Function .onInit
  SetShellVarContext all
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${DIALOG_EXE}"
  File "${CHECK_EXE}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=README.txt" "${README}"
  File "/oname=uninstall.exe" "${UNINSTALL_EXE}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\tarrowin-test.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarrowin-test.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd
