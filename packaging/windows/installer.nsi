; The per-user installer of the Windows launcher (scripts/package-windows makes it with makensis).
; Layout, as the launcher's own updater keeps it: "<install folder>\app-<version>\" holds a version
; with its completion marker ".complete", and "<install folder>\pavlora-launcher.exe" is the entry
; that starts the newest complete version. Defines: VERSION, DEPLOY (the deployed folder), ENTRY
; (the entry program), ICON, OUTFILE.
; A 64-bit installer for a 64-bit program (and Wine without its 32-bit part runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
Name "Pavlora Launcher"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Pavlora Launcher"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Pavlora Launcher"
VIAddVersionKey "CompanyName" "Pavlora"
VIAddVersionKey "LegalCopyright" "Pavlora"
VIAddVersionKey "FileDescription" "Pavlora Launcher Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PavloraLauncher"
!define SCHEME_KEY "Software\Classes\pavlora"

Page instfiles
UninstPage instfiles

Var hook

Section "Pavlora Launcher"
    SetShellVarContext current
    ; An installation that is there already makes this an update.
    StrCpy $hook "--veloapp-install"
    IfFileExists "$INSTDIR\pavlora-launcher.exe" 0 +2
        StrCpy $hook "--veloapp-updated"

    SetOutPath "$INSTDIR\app-${VERSION}"
    File /r "${DEPLOY}\*"
    FileOpen $0 "$INSTDIR\app-${VERSION}\.complete" w
    FileWrite $0 "${VERSION}$\n"
    FileClose $0

    SetOutPath "$INSTDIR"
    File "/oname=pavlora-launcher.exe" "${ENTRY}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "$SMPROGRAMS\Pavlora Launcher.lnk" "$INSTDIR\pavlora-launcher.exe" "" "$INSTDIR\app-${VERSION}\pavlora-launcher.exe" 0

    WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:pavlora Protocol"
    WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
    WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\pavlora-launcher.exe" "%1"'

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Pavlora Launcher"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Pavlora"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pavlora-launcher.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

    ; The launcher reports the step and ends without a window.
    ExecWait '"$INSTDIR\app-${VERSION}\pavlora-launcher.exe" $hook'
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    ; Through the entry, so that the newest version reports it.
    ExecWait '"$INSTDIR\pavlora-launcher.exe" --veloapp-uninstall'
    Delete "$SMPROGRAMS\Pavlora Launcher.lnk"
    DeleteRegKey HKCU "${SCHEME_KEY}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    RMDir /r "$INSTDIR"
SectionEnd
