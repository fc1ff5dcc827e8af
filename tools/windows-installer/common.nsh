; What the installer and uninstall.exe both name.
!define PRODUCT "Tarrowin Test"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TarrowinTest"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

; Every file the installer puts into $INSTDIR but uninstall.exe.
!macro REMOVE_INSTALLED_FILES
  Delete "$INSTDIR\tarrowin-test.exe"
  Delete "$INSTDIR\tarrowin-check.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
!macroend
