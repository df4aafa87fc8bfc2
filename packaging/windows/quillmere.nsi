; Per-user installer of Orlume Quillmere for 64-bit Windows, no administrator rights needed.
;
;   makensis -DVERSION=0.8.10 -DSTAGE=<package folder> -DLISTS=<lists folder> [-DOUTDIR=<folder>] quillmere.nsi
;
; <package folder> is what scripts/windows/stage.sh lays out, bundled tools in its bin/ (yt-dlp.exe,
; ffmpeg.exe, ffprobe.exe, deno.exe) included when present; <lists folder> holds the file lists
; scripts/windows/package-lists.sh made from it: what the installer copies and the uninstaller
; removes are one listing.
;
; Command line of the installer:
;   /S            silent install (language Spanish unless /LANG says otherwise, or the language of
;                 the install it goes over)
;   /LANG=en|es   language the program starts in
;   /D=<folder>   install folder (last argument, as NSIS wants it)
; An existing folder that holds anything but an install of this program gets the program in a
; folder "Orlume Quillmere" inside it. A copy of the program running from the install folder is
; asked to close first (quillmere.exe --close-running); when it does not, the installer stops
; before writing anything. Exit codes: 0 installed, 2 unknown /LANG, 3 the program is still
; running, 4 a file could not be written (1 cancelled, as for any NSIS installer).
; The uninstaller (uninstall.exe /S for silence) removes the files the installer put there and
; the folders they leave empty; settings in %LOCALAPPDATA%\Orlume\Quillmere, downloads and any
; file the user put in the install folder stay.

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
!ifndef LISTS
  !error "pass -DLISTS=<folder of scripts/windows/package-lists.sh's lists>"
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
!define LANGUAGE_FILE "initial_language.txt"
!define EXIT_RUNNING 3
!define EXIT_WRITE_FAILED 4

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "TextFunc.nsh"
!include "nsDialogs.nsh"
!include "MUI2.nsh"

Name "${PRODUCT}"
OutFile "${OUTDIR}\Quillmere-${VERSION}-setup.exe"
; An upgrade goes where the program already is.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) ${PUBLISHER}"

Var ChosenLanguage ; "es" or "en"
Var LanguageGiven  ; 1 when /LANG= named it: written even when the file says so already
Var SpanishRadio
Var EnglishRadio

; The program's own icon for the installer and the uninstaller.
!define MUI_ICON "${STAGE}\${ICON_FILE}"
!define MUI_UNICON "${STAGE}\${ICON_FILE}"
!define MUI_ABORTWARNING

Page custom LanguagePage LanguagePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Not shown to a silent install, so /S never starts the program.
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${PRODUCT}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Whether $INSTDIR holds an install of this program: the program and its uninstaller side by side.
!macro QUILL_IS_OUR_FOLDER RESULT
  ${If} ${FileExists} "$INSTDIR\${EXE}"
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
    StrCpy ${RESULT} 1
  ${Else}
    StrCpy ${RESULT} 0
  ${EndIf}
!macroend

; Functions the installer and the uninstaller share (the uninstaller's carry the "un." prefix).
!macro QUILL_SHARED_FUNCTIONS PREFIX
  ; Leaves 1 on the stack when quillmere.exe in $INSTDIR is in use: a running copy holds it, and
  ; it cannot be opened for writing then. 0 when it is free or not there.
  Function ${PREFIX}ProgramInUse
    Push $0
    Push $1
    StrCpy $1 0
    ${If} ${FileExists} "$INSTDIR\${EXE}"
      ClearErrors
      FileOpen $0 "$INSTDIR\${EXE}" a
      ${If} ${Errors}
        StrCpy $1 1
      ${Else}
        FileClose $0
      ${EndIf}
    ${EndIf}
    Exch $1 ; the result for the caller, $1 back
    Exch
    Pop $0
  FunctionEnd

  ; Before anything is written or removed: a copy of the program running from $INSTDIR is asked
  ; to close through the window's own channel (the installed program's --close-running, which
  ; keeps its queue and ends its engines). One that stays is the user's to close (Retry); Cancel,
  ; and a silent run, stop here with exit code 3.
  Function ${PREFIX}CloseRunningCopy
    Push $0
    Push $1
    Call ${PREFIX}ProgramInUse
    Pop $0
    ${If} $0 == 1
      DetailPrint "Closing the running ${PRODUCT}..."
      ExecWait '"$INSTDIR\${EXE}" --close-running' $1
      DetailPrint "quillmere.exe --close-running: exit code $1"
    ${EndIf}
    ${While} $0 == 1
      ; The window's lock goes a moment before its process, which holds the program's files.
      StrCpy $1 0
      ${Do}
        Call ${PREFIX}ProgramInUse
        Pop $0
        ${If} $0 == 0
        ${OrIf} $1 >= 20
          ${Break}
        ${EndIf}
        Sleep 250
        IntOp $1 $1 + 1
      ${Loop}
      ${If} $0 == 1
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
          "${PRODUCT} is running from $INSTDIR.$\r$\n$\r$\nClose ${PRODUCT} and try again." \
          /SD IDCANCEL IDRETRY retry
        SetErrorLevel ${EXIT_RUNNING}
        Abort "${PRODUCT} is still running: nothing was changed."
        retry:
      ${EndIf}
    ${EndWhile}
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro QUILL_SHARED_FUNCTIONS ""
!insertmacro QUILL_SHARED_FUNCTIONS "un."

; An existing folder that holds anything but an install of ours gets the program in a folder of
; its own inside it: the uninstaller removes only its own files and empty folders, and a folder
; shared with the user's files would stay half full and mixed.
Function ResolveInstallFolder
  Push $0
  Push $1
  Push $2
  !insertmacro QUILL_IS_OUR_FOLDER $2
  ${If} $2 == 0
    ClearErrors
    FindFirst $0 $1 "$INSTDIR\*.*"
    ${DoUntil} ${Errors}
      ${If} $1 != "."
      ${AndIf} $1 != ".."
        StrCpy $2 1
        ${Break}
      ${EndIf}
      FindNext $0 $1
    ${Loop}
    FindClose $0
    ${If} $2 == 1
      StrCpy $0 $INSTDIR "" -1
      ${If} $0 == "\"
        StrCpy $INSTDIR "$INSTDIR${PRODUCT}"
      ${Else}
        StrCpy $INSTDIR "$INSTDIR\${PRODUCT}"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function DirectoryLeave
  Call ResolveInstallFolder
FunctionEnd

; The language in $INSTDIR\initial_language.txt ("en" or "es"), or "" without a readable one.
Function ReadInstalledLanguage
  Push $0
  Push $1
  StrCpy $1 ""
  ClearErrors
  FileOpen $0 "$INSTDIR\${LANGUAGE_FILE}" r
  ${IfNot} ${Errors}
    FileRead $0 $1
    FileClose $0
    ${TrimNewLines} $1 $1
    ${If} $1 != "en"
    ${AndIf} $1 != "es"
      StrCpy $1 ""
    ${EndIf}
  ${EndIf}
  Exch $1 ; the result for the caller, $1 back
  Exch
  Pop $0
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call ResolveInstallFolder
  ; An upgrade offers the language the install has; a first install Spanish.
  Call ReadInstalledLanguage
  Pop $ChosenLanguage
  ${If} $ChosenLanguage == ""
    StrCpy $ChosenLanguage "es"
  ${EndIf}
  StrCpy $LanguageGiven 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/LANG=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "en"
    ${OrIf} $1 == "es"
      StrCpy $ChosenLanguage $1
      StrCpy $LanguageGiven 1
    ${Else}
      MessageBox MB_ICONSTOP "Unknown language '$1': use /LANG=es or /LANG=en." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function LanguagePage
  !insertmacro MUI_HEADER_TEXT "Idioma / Language" "${PRODUCT}"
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

; A file write that fails stops the installation (Retry tries the same file again): an install
; never goes on, or ends with exit code 0, with an old file left in place. The failed path is on
; the stack.
Function WriteFailed
  Exch $0
  MessageBox MB_RETRYCANCEL|MB_ICONSTOP "Cannot write $0.$\r$\n$\r$\nClose any program using it and try again." \
    /SD IDCANCEL IDRETRY retry
  SetErrorLevel ${EXIT_WRITE_FAILED}
  Abort "Cannot write $0: the installation stopped."
  retry:
  Pop $0
FunctionEnd

; The generated lists use these two. SetOverwrite try makes a file that cannot be written set the
; error flag instead of NSIS's own Abort/Retry/Ignore, whose Ignore (a silent install's answer)
; leaves the old file.
!macro QUILL_FOLDER RELATIVE
  ${Do}
    ClearErrors
    SetOutPath "$INSTDIR${RELATIVE}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    Push "$INSTDIR${RELATIVE}"
    Call WriteFailed
  ${Loop}
!macroend
!macro QUILL_FILE RELATIVE
  ${Do}
    ClearErrors
    File "${STAGE}\${RELATIVE}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    Push "$INSTDIR\${RELATIVE}"
    Call WriteFailed
  ${Loop}
!macroend

Section "Install"
  SetShellVarContext current
  Call CloseRunningCopy
  SetOverwrite try
  !include /CHARSET=UTF8 "${LISTS}\install_files.nsh"
  SetOverwrite on

  ; The language file only for a choice: /LANG=, a language picked on the page that the install
  ; does not have yet, or a first install. The program takes a new or changed file at its next
  ; start, ahead of the language last used in it, so writing the same language again would undo a
  ; language the user switched to in the program.
  Call ReadInstalledLanguage
  Pop $0
  ${If} $LanguageGiven == 1
  ${OrIf} $0 != $ChosenLanguage
    ${Do}
      ClearErrors
      FileOpen $0 "$INSTDIR\${LANGUAGE_FILE}" w
      ${IfNot} ${Errors}
        ${Break}
      ${EndIf}
      Push "$INSTDIR\${LANGUAGE_FILE}"
      Call WriteFailed
    ${Loop}
    FileWrite $0 "$ChosenLanguage"
    FileClose $0
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetOutPath "$INSTDIR" ; the shortcut's working folder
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
  Call un.CloseRunningCopy
  ; The shortcut and the Apps & features entry belong to the install they name.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIf} $0 == $INSTDIR
    Delete "${SHORTCUT}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  ; Exactly the installer's files, then each of its folders once empty (RMDir without /r): a file
  ; the user put here keeps its folder, and the folder the install went into stays unless empty.
  ; The settings (%LOCALAPPDATA%\Orlume\Quillmere) and downloads live elsewhere.
  !include /CHARSET=UTF8 "${LISTS}\uninstall_files.nsh"
  Delete "$INSTDIR\${LANGUAGE_FILE}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
