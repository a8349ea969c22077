; The setup program of the Windows build. It installs for the user who runs
; it, without asking for elevation, into %LOCALAPPDATA%\Programs\VARNELLO\:
; the zip's folder, the `installed` mark that makes the clock keep its
; settings in %LOCALAPPDATA%\varnello\, and an uninstaller registered under
; the user's Uninstall key. Run elevated, it still installs for the account
; it runs as; there is no install for all users.
;
; makensis -DVERSION=1.01 -DFILES=<files.nsh> -DSIZE_KB=<size in KiB>
;          -DICON=<.ico> -DOUTFILE=<setup.exe> installer.nsi
; files.nsh, which make-installer.sh writes, holds the macros InstallFiles
; and RemoveFiles: the same list, so that uninstalling removes exactly what
; was installed and nothing a user put beside it.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS Win7 Win8 Win8.1 Win10

!define APP "VARNELLO"
!define EXE "varnello.exe"
!define SHORTCUT "$SMPROGRAMS\${APP}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\io.github.varnello.Varnello"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"

!include MUI2.nsh
!include "${FILES}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

Section
    SetShellVarContext current
    !insertmacro InstallFiles
    ; The clock looks for this file beside itself to tell an installed copy
    ; from an unpacked zip.
    FileOpen $0 "$INSTDIR\installed" w
    FileWrite $0 "Installed by the setup program: this copy keeps its settings in %LOCALAPPDATA%\varnello\.$\r$\n"
    FileClose $0
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; The shortcut's working folder is the output path.
    SetOutPath "$INSTDIR"
    CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The VARNELLO developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The settings in %LOCALAPPDATA%\varnello\ stay for a later install.
Section "Uninstall"
    SetShellVarContext current
    Delete "${SHORTCUT}"
    !insertmacro RemoveFiles
    Delete "$INSTDIR\installed"
    Delete "$INSTDIR\uninstall.exe"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    RMDir "$INSTDIR"
SectionEnd
