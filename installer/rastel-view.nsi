; rastel-view-setup.exe: installs rastel-view for the user who runs it.
;
;   rastel-view-setup.exe [/S] [/D=FOLDER]
;
; Pages: the install folder, Viewer Setup (dialog template 129 of
; instaid.dll, shown modally over this window by the rvsetup plug-in), the
; file copy.  The settings go into the user's rastel-view.ini (%APPDATA%),
; merged with instaid's FastMergeINIFiles: values confirmed on the page
; replace the user's, everything else is only added where missing, so an
; upgrade (and every /S install) keeps what the user set.
;
; Defined by the build (installer/CMakeLists.txt): VERSION OUTFILE PLUGINS
; ICON VIEWER RASTEL_DLL RASTEL_EXE INSTAID_DLL FOLDER_ARCHIVE_DLL SOURCE.

Unicode true
!addplugindir /x86-unicode "${PLUGINS}/x86-unicode"
!include LogicLib.nsh
!include nsDialogs.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define PRODUCT "rastel-view"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PRODUCT_KEY "Software\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
; The manifest: common controls 6, run as the invoking user (a per-user
; install needs no rights), DPI aware.
XPStyle on
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${PRODUCT_KEY}" "InstallDir"
SetCompressor /SOLID lzma
ShowInstDetails nevershow
ShowUninstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "rastel developers"

Var IniPath        ; the user's rastel-view.ini
Var PagePrefilled  ; 1 once page.ini holds the values to show
Var PageConfirmed  ; 1 when the page was left with Next
Var PageDialog

Page directory
PageEx custom
  Caption ": Viewer Setup"
  PageCallbacks SetupPageCreate SetupPageLeave
PageExEnd
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; ---- the values the page starts from on a first install, and the retired keys

Function WriteDefaults
  StrCpy $0 "$PLUGINSDIR\defaults.ini"
  Delete $0
  WriteINIStr $0 page directory "$LOCALAPPDATA\${PRODUCT}\cache"
  WriteINIStr $0 page files "20"
  WriteINIStr $0 page background "1"
  WriteINIStr $0 page level "1"
  WriteINIStr $0 page logfile "$LOCALAPPDATA\${PRODUCT}\${PRODUCT}.log"
  WriteINIStr $0 page size_kb "1024"
  WriteINIStr $0 page archives "documents"
  WriteINIStr $0 "archive documents" dll "$INSTDIR\folder-archive.dll"
  WriteINIStr $0 "archive documents" priority "100"
  WriteINIStr $0 "archive documents" config "$DOCUMENTS\${PRODUCT} archive"
  ; Keys this version no longer reads (section:key), deleted on upgrade:
  ; the cache is bounded by a number of documents, not a size, and the log
  ; always appends.
  WriteINIStr $0 retired 1 "cache:size_mb"
  WriteINIStr $0 retired 2 "logging:append"
  FlushINI $0
FunctionEnd

Function Prefill
  ${If} $PagePrefilled != 1
    Call WriteDefaults
    rvsetup::Prefill "$PLUGINSDIR\defaults.ini" "$IniPath" "$PLUGINSDIR\page.ini"
    StrCpy $PagePrefilled 1
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  StrCpy $IniPath "$APPDATA\${PRODUCT}.ini"
  StrCpy $PagePrefilled 0
  StrCpy $PageConfirmed 0
  InitPluginsDir
  File "/oname=$PLUGINSDIR\instaid.dll" "${INSTAID_DLL}"
FunctionEnd

; ---- Viewer Setup: an empty page of this window, with the modal page over it

Function SetupPageCreate
  Call Prefill
  nsDialogs::Create 1018
  Pop $PageDialog
  ${If} $PageDialog == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 24u "Viewer Setup: the cache, the log and the archives of ${PRODUCT}."
  Pop $0
  ; The page is shown once this window has its page.
  ${NSD_CreateTimer} SetupPageShow 50
  nsDialogs::Show
FunctionEnd

Function SetupPageShow
  ${NSD_KillTimer} SetupPageShow
  ; The chooser starts in the current folder: the user's documents.
  SetOutPath "$DOCUMENTS"
  rvsetup::Show "$PLUGINSDIR\instaid.dll" "$PLUGINSDIR\page.ini"
  Pop $0
  ; Its buttons become this window's: Next (1), Back (3), Cancel (2).
  ${If} $0 == "next"
    StrCpy $PageConfirmed 1
    System::Call "user32::PostMessageW(p $HWNDPARENT, i ${WM_COMMAND}, p 1, p 0)"
  ${ElseIf} $0 == "back"
    System::Call "user32::PostMessageW(p $HWNDPARENT, i ${WM_COMMAND}, p 3, p 0)"
  ${ElseIf} $0 == "cancel"
    System::Call "user32::PostMessageW(p $HWNDPARENT, i ${WM_COMMAND}, p 2, p 0)"
  ${Else}
    MessageBox MB_OK|MB_ICONSTOP "$0"
    System::Call "user32::PostMessageW(p $HWNDPARENT, i ${WM_COMMAND}, p 2, p 0)"
  ${EndIf}
FunctionEnd

Function SetupPageLeave
FunctionEnd

; ---- the install

Section "rastel-view"
  SetOutPath "$INSTDIR"
  File "${VIEWER}"
  File "${RASTEL_DLL}"
  File "${RASTEL_EXE}"
  File "${FOLDER_ARCHIVE_DLL}"
  SetOutPath "$INSTDIR\docs"
  File "${SOURCE}\README.md"
  File "${SOURCE}\docs\viewer-ini.md"
  File "${SOURCE}\docs\archive-dll.md"
  File "${SOURCE}\docs\installer.md"
  File "${SOURCE}\archive\rastel_archive.h"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${PRODUCT_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "rastel developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\rastel-view.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; The settings: a fragment of the page's values (or, silently, of the
  ; user's values over the defaults), merged into the user's INI.
  Call Prefill
  rvsetup::Fragment "$PLUGINSDIR\page.ini" "$PLUGINSDIR\defaults.ini" "$PLUGINSDIR\fragment.ini" "$PageConfirmed"
  Pop $0
  ${If} $0 != "ok"
    MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ; Caller-cleans, plain name, 8-bit strings, by the DLL's full path.
  System::Call '"$PLUGINSDIR\instaid.dll"::FastMergeINIFiles(i 0, m "$PLUGINSDIR\fragment.ini", m "$IniPath") i .r0 ?c'
  ; The merge always answers 1: a key read back tells whether it worked.
  ReadINIStr $1 "$IniPath" logging level
  ${If} $1 == ""
    MessageBox MB_OK|MB_ICONSTOP "The settings could not be written to $IniPath." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
SectionEnd

; ---- the uninstall: the program's files go; the user's settings stay
; unless the user asks (interactively, or /REMOVESETTINGS with /S)

Function un.onInit
  SetShellVarContext current
  StrCpy $IniPath "$APPDATA\${PRODUCT}.ini"
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\rastel-view.exe"
  Delete "$INSTDIR\rastel.dll"
  Delete "$INSTDIR\rastel.exe"
  Delete "$INSTDIR\folder-archive.dll"
  Delete "$INSTDIR\docs\README.md"
  Delete "$INSTDIR\docs\viewer-ini.md"
  Delete "$INSTDIR\docs\archive-dll.md"
  Delete "$INSTDIR\docs\installer.md"
  Delete "$INSTDIR\docs\rastel_archive.h"
  RMDir "$INSTDIR\docs"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${PRODUCT_KEY}"

  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    Delete "$IniPath"
  ${ElseIfNot} ${Silent}
    MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION "Also remove your settings ($IniPath)?" IDNO keep
    Delete "$IniPath"
    keep:
  ${EndIf}
SectionEnd
