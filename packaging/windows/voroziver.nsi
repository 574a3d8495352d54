; The Windows installer of VORoziver: the program and its tools in one folder under Program
; Files, started with Windows by a Run value of the machine, with an uninstaller registered
; in Add/Remove Programs. The build (packaging/windows/BuildInstaller.cmake) passes every
; value below with -D:
;   VZ_VERSION       program version, for the Uninstall key
;   VZ_ARCH          i686 or x86_64: which Program Files and which registry view
;   VZ_STAGE         folder holding what cmake --install puts in the program's folder
;   VZ_FILES         include file of File lines for that folder
;   VZ_UNFILES       include file of the matching Delete lines
;   VZ_UNFOLDERS     include file of RMDir lines for its subfolders, deepest first
;   VZ_OUTFILE       the installer to write
;   VZ_SETTINGS_KEY  the program's settings key below HKLM
;   VZ_DEFAULT_DATA  the program's data directory when its settings name none
;   VZ_WINDOW_CLASS  the class of the program's hidden window
;
; Command line (besides NSIS's own /S for silent and /D=FOLDER, last, for the folder):
;   /NOSTART  leaves the program stopped at the end of the install
; Exit code: 0 installed, 1 cancelled, 2 failed (nothing is registered then).

Unicode true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestSupportedOS all
AllowSkipFiles off
ShowInstDetails show
ShowUninstDetails show

!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include x64.nsh

!define VZ_NAME "VORoziver"
!define VZ_PUBLISHER "Orvanta"
!define VZ_PROGRAM "voroziver.exe"
!define VZ_UNINSTALLER "uninstall.exe"
!define VZ_RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define VZ_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${VZ_NAME}"
; How long the running program may take to store what only memory holds and end.
!define VZ_END_WAIT_STEPS 120
!define VZ_END_WAIT_STEP_MS 250

!if "${VZ_ARCH}" == "x86_64"
  !define VZ_REG_VIEW 64
  InstallDir "$PROGRAMFILES64\${VZ_NAME}"
!else if "${VZ_ARCH}" == "i686"
  !define VZ_REG_VIEW 32
  InstallDir "$PROGRAMFILES\${VZ_NAME}"
!else
  !error "VZ_ARCH must be i686 or x86_64"
!endif

Name "${VZ_NAME} ${VZ_VERSION}"
OutFile "${VZ_OUTFILE}"
BrandingText "${VZ_NAME} ${VZ_VERSION} (${VZ_ARCH})"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var StartAfterInstall

; ---------------------------------------------------------------------------------------
; Ending the running program, shared by the installer (an update replaces its files) and
; the uninstaller. A posted WM_CLOSE is how the program is ended cleanly: it stores what
; only memory holds and ends with status 0. A sent message would run inside whatever the
; program is doing, so it is posted. The window is gone before the process is, and a
; running program's file cannot be replaced, so the wait lasts until the file can be opened
; for writing.
!macro VZ_END_PROGRAM_FUNCTION PREFIX
Function ${PREFIX}EndProgram
  Push $0
  Push $1
  FindWindow $0 "${VZ_WINDOW_CLASS}"
  ${If} $0 <> 0
    DetailPrint "Ending the running ${VZ_NAME}"
    System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
  ${EndIf}
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${VZ_WINDOW_CLASS}"
    ${If} $0 = 0
      Call ${PREFIX}ProgramFileFree
      Pop $0
      ${IfThen} $0 = 1 ${|} ${Break} ${|}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= ${VZ_END_WAIT_STEPS}
      ; Still running: in another session, where this window cannot be seen, or hung.
      MessageBox MB_OK|MB_ICONSTOP "${VZ_NAME} still runs ($INSTDIR\${VZ_PROGRAM}). End it and try again." /SD IDOK
      Abort "${VZ_NAME} still runs"
    ${EndIf}
    Sleep ${VZ_END_WAIT_STEP_MS}
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd

; Pushes 1 when no process holds the program's file (or there is none), else 0.
Function ${PREFIX}ProgramFileFree
  Push $0
  ${IfNot} ${FileExists} "$INSTDIR\${VZ_PROGRAM}"
    Pop $0
    Push 1
    Return
  ${EndIf}
  ClearErrors
  FileOpen $0 "$INSTDIR\${VZ_PROGRAM}" a
  ${If} ${Errors}
    Pop $0
    Push 0
    Return
  ${EndIf}
  FileClose $0
  Pop $0
  Push 1
FunctionEnd
!macroend

!insertmacro VZ_END_PROGRAM_FUNCTION ""
!insertmacro VZ_END_PROGRAM_FUNCTION "un."

; ---------------------------------------------------------------------------------------
Function .onInit
  !if ${VZ_REG_VIEW} == 64
    ${IfNot} ${RunningX64}
      MessageBox MB_OK|MB_ICONSTOP "This is the 64-bit ${VZ_NAME}; this Windows is 32-bit." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  !endif
  SetRegView ${VZ_REG_VIEW}
  ${If} ${Silent}
    Call CheckRequestedFolder
  ${EndIf}
  StrCpy $StartAfterInstall 1
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOSTART" $1
  ${IfNot} ${Errors}
    StrCpy $StartAfterInstall 0
  ${EndIf}
FunctionEnd

; NSIS replaces a /D= folder it cannot use (a file in the way, no drive) with the default
; before .onInit runs. A silent install must not land somewhere else than asked: its caller
; would look for the program in the folder it named.
Function CheckRequestedFolder
  System::Call 'kernel32::GetCommandLineW() t .r0'
  StrLen $1 $0
  StrCpy $2 0
  ${Do}
    ${IfThen} $2 >= $1 ${|} Return ${|}
    StrCpy $3 $0 4 $2
    ${IfThen} $3 S== " /D=" ${|} ${Break} ${|}
    IntOp $2 $2 + 1
  ${Loop}
  IntOp $2 $2 + 4
  StrCpy $0 $0 "" $2
  ${Do}
    StrCpy $3 $0 1 -1
    ${IfThen} $3 != "\" ${|} ${Break} ${|}
    StrCpy $0 $0 -1
  ${Loop}
  ${If} $0 != $INSTDIR
    MessageBox MB_OK|MB_ICONSTOP "The folder $0 cannot be used." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; The data directory the program will use: DURpath of its settings when set, else its
; default. The program does not create it.
Function CreateDataDirectory
  ClearErrors
  ReadRegStr $0 HKLM "${VZ_SETTINGS_KEY}" "DURpath"
  ${If} ${Errors}
  ${OrIf} $0 == ""
    StrCpy $0 "${VZ_DEFAULT_DATA}"
  ${EndIf}
  DetailPrint "Data directory: $0"
  ClearErrors
  CreateDirectory "$0"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "The data directory $0 cannot be created." /SD IDOK
    Abort "The data directory cannot be created"
  ${EndIf}
FunctionEnd

Section "${VZ_NAME}" SecProgram
  SectionIn RO
  Call EndProgram
  !include "${VZ_FILES}"
  Call CreateDataDirectory

  ClearErrors
  WriteUninstaller "$INSTDIR\${VZ_UNINSTALLER}"
  ${If} ${Errors}
    Abort "The uninstaller cannot be written"
  ${EndIf}

  ; Registered last: a failed install leaves nothing that names it.
  ClearErrors
  WriteRegStr HKLM "${VZ_UNINSTALL_KEY}" "DisplayName" "${VZ_NAME}"
  WriteRegStr HKLM "${VZ_UNINSTALL_KEY}" "DisplayVersion" "${VZ_VERSION}"
  WriteRegStr HKLM "${VZ_UNINSTALL_KEY}" "Publisher" "${VZ_PUBLISHER}"
  WriteRegStr HKLM "${VZ_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${VZ_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${VZ_PROGRAM}"
  WriteRegStr HKLM "${VZ_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${VZ_UNINSTALLER}"'
  WriteRegStr HKLM "${VZ_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${VZ_UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${VZ_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${VZ_UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${VZ_UNINSTALL_KEY}" "EstimatedSize" $0
  ; A hidden-window program that needs a session (window messages, power broadcasts, the
  ; end of the session): it starts at logon like the controller's other background
  ; programs, not as a service.
  WriteRegStr HKLM "${VZ_RUN_KEY}" "${VZ_NAME}" '"$INSTDIR\${VZ_PROGRAM}"'
  ${If} ${Errors}
    Abort "The registry cannot be written"
  ${EndIf}

  ${If} $StartAfterInstall = 1
    DetailPrint "Starting ${VZ_NAME}"
    ClearErrors
    Exec '"$INSTDIR\${VZ_PROGRAM}"'
    ${If} ${Errors}
      Abort "${VZ_NAME} cannot be started"
    ${EndIf}
  ${EndIf}
SectionEnd

; ---------------------------------------------------------------------------------------
Function un.onInit
  SetRegView ${VZ_REG_VIEW}
FunctionEnd

; Keeps the data directory and the settings key: a new install takes up both.
Section "Uninstall"
  Call un.EndProgram
  ClearErrors
  Delete "$INSTDIR\${VZ_PROGRAM}"
  ${If} ${Errors}
    Abort "$INSTDIR\${VZ_PROGRAM} cannot be removed"
  ${EndIf}
  DeleteRegValue HKLM "${VZ_RUN_KEY}" "${VZ_NAME}"
  ClearErrors
  !include "${VZ_UNFILES}"
  ${If} ${Errors}
    ; A file held open by another program: the uninstaller and its registration stay, so
    ; that it can be run again once the file is free.
    DetailPrint "Some files could not be removed"
    SetErrorLevel 2
    Return
  ${EndIf}
  Delete "$INSTDIR\${VZ_UNINSTALLER}"
  ; Folders only when empty: what else is in them is not the installer's.
  !include "${VZ_UNFOLDERS}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${VZ_UNINSTALL_KEY}"
SectionEnd
