; The setup program of the Windows build. It installs for the user who runs
; it, without asking for elevation, into %LOCALAPPDATA%\Programs\VARNELLO\:
; the zip's folder, the `installed` mark that makes the clock keep its
; settings in %LOCALAPPDATA%\varnello\, and an uninstaller registered under
; the user's Uninstall key. Run elevated, it still installs for the account
; it runs as; there is no install for all users. It remembers the folder
; of an earlier install and upgrades it in place. Neither it nor the
; uninstaller touches a file while the clock runs: files in use would stay
; behind, and the folder would hold two versions.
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
!define OWN_KEY "Software\io.github.varnello.Varnello"
; The running clock's window class and, in the session's namespace, the
; name of its guard's mutex.
!define TITLE "${APP} VERSION ${VERSION}"
; SYNCHRONIZE: enough to open the mutex and so learn that it exists.
!define SYNCHRONIZE 0x00100000

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${OWN_KEY}" "InstallDir"
; A file that cannot be written ends the install instead of being skipped.
AllowSkipFiles off
ManifestLongPathAware true

!include MUI2.nsh
!include LogicLib.nsh
!include "${FILES}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

; The check for a running clock, for the setup program and the uninstaller.
!macro ClockFunctions un
; Sets $0 to 1 while a clock runs in this session: its guard's mutex or its
; window exists.
Function ${un}FindClock
    StrCpy $0 0
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "Local\${TITLE}") p .r1'
    ${If} $1 P<> 0
        System::Call 'kernel32::CloseHandle(p r1)'
        StrCpy $0 1
    ${EndIf}
    FindWindow $1 "${TITLE}"
    ${If} $1 P<> 0
        StrCpy $0 1
    ${EndIf}
FunctionEnd

; Returns only once no clock runs. The user is asked to close it and may
; give up; silent, the program ends with 2 and has changed nothing.
Function ${un}WaitForClosedClock
    ${Do}
        Call ${un}FindClock
        ${If} $0 = 0
            Return
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${APP} is running. Close its window, then choose Retry." \
            /SD IDCANCEL IDRETRY retry
        SetErrorLevel 2
        Quit
        retry:
    ${Loop}
FunctionEnd
!macroend
!insertmacro ClockFunctions ""
!insertmacro ClockFunctions "un."

Function .onInit
    Call WaitForClosedClock
FunctionEnd

Function un.onInit
    Call un.WaitForClosedClock
FunctionEnd

; The clock may have been started while the pages were shown.
Section
    SetShellVarContext current
    Call WaitForClosedClock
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
    WriteRegStr HKCU "${OWN_KEY}" "InstallDir" "$INSTDIR"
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
    Call un.WaitForClosedClock
    Delete "${SHORTCUT}"
    !insertmacro RemoveFiles
    Delete "$INSTDIR\installed"
    Delete "$INSTDIR\uninstall.exe"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "${OWN_KEY}"
    RMDir "$INSTDIR"
SectionEnd
