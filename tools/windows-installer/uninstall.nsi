; uninstall.exe: takes Tarrowin Test off the machine again; /S without a window.
; A plain NSIS program, not an NSIS uninstaller: that one starts a copy of itself and returns
; at once, while the copy is still at work, so that a script could not rely on its end. This
; one returns when everything is gone.
; makensis -DVERSION=... -DICON=... -DOUTFILE=... this file
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "common.nsh"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
ShowInstDetails nevershow

!define MUI_ICON "${ICON}"
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "${PRODUCT} was removed"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} uninstaller"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Tarrowin Test developers"

Function .onInit
  SetShellVarContext all
  IfSilent +3
    MessageBox MB_YESNO|MB_ICONQUESTION "Remove ${PRODUCT} from this computer?" IDYES +2
    Abort
  ; The folder this program was installed into, wherever that was.
  StrCpy $INSTDIR "$EXEDIR"
FunctionEnd

Section "Remove"
  Delete "${SHORTCUT}"
  !insertmacro REMOVE_INSTALLED_FILES
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Windows keeps a running program's file but lets it be renamed: out of the folder it goes,
  ; and is deleted at the next start. Elsewhere (another volume) it stays until then.
  GetTempFileName $0
  Delete "$0"
  Rename "$EXEPATH" "$0"
  IfErrors 0 moved
    Delete /REBOOTOK "$EXEPATH"
    RMDir /REBOOTOK "$INSTDIR"
    Goto done
  moved:
    Delete /REBOOTOK "$0"
    RMDir "$INSTDIR"
  done:
SectionEnd
