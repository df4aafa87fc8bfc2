; Per-user installer of Orlume Quillmere for 64-bit Windows, no administrator rights needed.
;
;   makensis -DVERSION=0.8.10 -DSTAGE=<package folder> [-DOUTDIR=<folder>] quillmere.nsi
;
; <package folder> is what scripts/windows/stage.sh lays out; it is taken in whole, so bundled
; tools in its bin/ (yt-dlp.exe, ffmpeg.exe, ffprobe.exe, deno.exe) go in when present.
;
; Command line of the installer:
;   /S            silent install (language Spanish unless /LANG says otherwise)
;   /LANG=en|es   language the program starts in
;   /D=<folder>   install folder (last argument, as NSIS wants it)
; The uninstaller (uninstall.exe /S for silence) leaves the settings in
; %LOCALAPPDATA%\Orlume\Quillmere and every downloaded file alone.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!ifndef VERSION
  !error "pass -DVERSION=x.y.z"
!endif
!ifndef STAGE
  !error "pass -DSTAGE=<package folder>"
!endif
!ifndef OUTDIR
  !define OUTDIR "."
!endif

!define PRODUCT "Orlume Quillmere"
!define PUBLISHER "Orlume"
!define EXE "quillmere.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrlumeQuillmere"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define ICON_FILE "assets\orlume_downloader.ico"

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

Name "${PRODUCT}"
OutFile "${OUTDIR}\Quillmere-${VERSION}-setup.exe"
Icon "${STAGE}\${ICON_FILE}"
UninstallIcon "${STAGE}\${ICON_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Var ChosenLanguage ; "es" or "en": written to initial_language.txt
Var SpanishRadio
Var EnglishRadio

Page custom LanguagePage LanguagePageLeave
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
  StrCpy $ChosenLanguage "es"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/LANG=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "en"
      StrCpy $ChosenLanguage "en"
    ${ElseIf} $1 == "es"
      StrCpy $ChosenLanguage "es"
    ${Else}
      MessageBox MB_ICONSTOP "Unknown language '$1': use /LANG=es or /LANG=en." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function LanguagePage
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 24u "Idioma del programa / Program language:"
  Pop $0
  ${NSD_CreateRadioButton} 10u 30u 90% 12u "Español"
  Pop $SpanishRadio
  ${NSD_AddStyle} $SpanishRadio ${WS_GROUP}
  ${NSD_CreateRadioButton} 10u 46u 90% 12u "English"
  Pop $EnglishRadio
  ${If} $ChosenLanguage == "en"
    ${NSD_Check} $EnglishRadio
  ${Else}
    ${NSD_Check} $SpanishRadio
  ${EndIf}
  ${NSD_CreateLabel} 0 70u 100% 24u "Puede cambiarse después en el programa. / It can be changed later in the program."
  Pop $0
  nsDialogs::Show
FunctionEnd

Function LanguagePageLeave
  ${NSD_GetState} $EnglishRadio $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $ChosenLanguage "en"
  ${Else}
    StrCpy $ChosenLanguage "es"
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  ; For bundled tools, even when none came with this package.
  CreateDirectory "$INSTDIR\bin"

  ; The language chosen here; the program takes a new or changed file at its next start.
  FileOpen $0 "$INSTDIR\initial_language.txt" w
  FileWrite $0 "$ChosenLanguage"
  FileClose $0

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${ICON_FILE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${ICON_FILE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Only a folder that holds the program is removed whole; settings and downloads live elsewhere.
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    RMDir /r "$INSTDIR"
  ${Else}
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
  ${EndIf}
SectionEnd
