# Builds the Windows installer from a cross build, as a build step (cmake -P):
#   1. installs the build into a stage folder, stripped: the same files an install by hand
#      copies into the program's folder;
#   2. refuses a program that needs a DLL Windows does not bring (the programs are linked
#      statically, so nothing has to ship beside them);
#   3. writes the lists of files to install and to remove, so that the uninstaller removes
#      exactly what the installer put there;
#   4. runs makensis on voroziver.nsi.
# Variables (-D): VZ_BUILD_DIR VZ_STAGE VZ_WORK VZ_NSI VZ_OUTFILE VZ_MAKENSIS VZ_OBJDUMP
#                 VZ_VERSION VZ_ARCH VZ_SETTINGS_KEY VZ_DEFAULT_DATA VZ_WINDOW_CLASS
cmake_minimum_required(VERSION 3.20)

# The DLLs of Windows itself that the programs may import.
set(_vz_system_dlls advapi32 kernel32 msvcrt ole32 oleaut32 user32 ws2_32 shell32 gdi32 userenv bcrypt)

function(vz_stage)
  file(REMOVE_RECURSE "${VZ_STAGE}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${VZ_BUILD_DIR}" --prefix "${VZ_STAGE}" --strip
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install into ${VZ_STAGE} failed")
  endif()
endfunction()

function(vz_check_imports)
  file(GLOB programs "${VZ_STAGE}/*.exe" "${VZ_STAGE}/*.dll")
  foreach(program IN LISTS programs)
    execute_process(COMMAND "${VZ_OBJDUMP}" -p "${program}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${VZ_OBJDUMP} cannot read ${program}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
      string(REGEX REPLACE "^DLL Name: (.+)\\.[dD][lL][lL]$" "\\1" dll "${import}")
      string(TOLOWER "${dll}" dll)
      get_filename_component(name "${program}" NAME)
      if(NOT dll IN_LIST _vz_system_dlls AND NOT EXISTS "${VZ_STAGE}/${dll}.dll")
        message(FATAL_ERROR "${name} needs ${dll}.dll, which Windows does not bring: link it statically or install it beside the program")
      endif()
    endforeach()
  endforeach()
endfunction()

# NSIS wants backslashes in the names it writes on Windows.
function(vz_windows_path path result)
  string(REPLACE "/" "\\" path "${path}")
  set(${result} "${path}" PARENT_SCOPE)
endfunction()

function(vz_write_file_lists)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${VZ_STAGE}" "${VZ_STAGE}/*")
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${VZ_STAGE}" "${VZ_STAGE}/*")
  list(SORT files)
  set(install "")
  set(remove "")
  set(current_folder "-")
  foreach(file IN LISTS files)
    get_filename_component(folder "${file}" DIRECTORY)
    if(NOT folder STREQUAL current_folder)
      vz_windows_path("${folder}" windows_folder)
      if(folder STREQUAL "")
        string(APPEND install "SetOutPath \"$INSTDIR\"\n")
      else()
        string(APPEND install "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
      endif()
      set(current_folder "${folder}")
    endif()
    string(APPEND install "File \"${VZ_STAGE}/${file}\"\n")
    vz_windows_path("${file}" windows_file)
    string(APPEND remove "Delete \"$INSTDIR\\${windows_file}\"\n")
  endforeach()
  # The folders, deepest first: a folder goes only once what was in it has gone.
  set(folders "")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${VZ_STAGE}/${entry}")
      list(APPEND folders "${entry}")
    endif()
  endforeach()
  list(SORT folders)
  list(REVERSE folders)
  set(remove_folders "")
  foreach(folder IN LISTS folders)
    vz_windows_path("${folder}" windows_folder)
    string(APPEND remove_folders "RMDir \"$INSTDIR\\${windows_folder}\"\n")
  endforeach()
  file(WRITE "${VZ_WORK}/files.nsh" "${install}SetOutPath \"$INSTDIR\"\n")
  file(WRITE "${VZ_WORK}/unfiles.nsh" "${remove}")
  file(WRITE "${VZ_WORK}/unfolders.nsh" "${remove_folders}")
endfunction()

function(vz_make_installer)
  execute_process(
    COMMAND "${VZ_MAKENSIS}" -V2 -NOCD
      "-DVZ_VERSION=${VZ_VERSION}" "-DVZ_ARCH=${VZ_ARCH}" "-DVZ_STAGE=${VZ_STAGE}"
      "-DVZ_FILES=${VZ_WORK}/files.nsh" "-DVZ_UNFILES=${VZ_WORK}/unfiles.nsh"
      "-DVZ_UNFOLDERS=${VZ_WORK}/unfolders.nsh" "-DVZ_OUTFILE=${VZ_OUTFILE}"
      "-DVZ_SETTINGS_KEY=${VZ_SETTINGS_KEY}" "-DVZ_DEFAULT_DATA=${VZ_DEFAULT_DATA}"
      "-DVZ_WINDOW_CLASS=${VZ_WINDOW_CLASS}" "${VZ_NSI}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE "${VZ_OUTFILE}")
    message(FATAL_ERROR "makensis failed on ${VZ_NSI}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${VZ_WORK}")
vz_stage()
vz_check_imports()
vz_write_file_lists()
vz_make_installer()
