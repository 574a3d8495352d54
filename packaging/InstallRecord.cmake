# The install record that lets the installed voroziver-uninstall work without the build tree.
# This file runs at install time, included by two install(CODE) rules: the first, before any
# file is installed, notes which of the install's folders are missing; the last, after every
# file is in place, writes the record beside the example settings. The record holds one line
# per installed file ("f <SHA-256> <path>") and one per folder this install made
# ("d <path>", the deepest first), with the paths as installed, without DESTDIR.

# An install script runs with no policies set; the functions below keep these.
cmake_policy(VERSION 3.20)

# The absolute form of an install destination: relative ones lie under the prefix of this
# install (cmake --install --prefix).
function(vz_installed_path destination result)
  if(IS_ABSOLUTE "${destination}")
    set(${result} "${destination}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_INSTALL_PREFIX}/${destination}" PARENT_SCOPE)
  endif()
endfunction()

# Before the first file: the folders the install may fill and each of their parents, and
# among them the ones that are not there yet, so that the uninstall removes only folders the
# install made. A folder an earlier install of this record made counts as made again, so that
# installing over an installed copy keeps it in the record.
# folders_file sets VZ_INSTALL_FOLDERS (destinations) and VZ_INSTALL_RECORD (the record's).
function(vz_note_folders_before_install folders_file)
  include("${folders_file}")
  set(destdir "$ENV{DESTDIR}")
  vz_installed_path("${VZ_INSTALL_RECORD}" record)
  set(made_before "")
  if(EXISTS "${destdir}${record}")
    file(STRINGS "${destdir}${record}" earlier REGEX "^d /")
    foreach(line IN LISTS earlier)
      string(SUBSTRING "${line}" 2 -1 folder)
      list(APPEND made_before "${folder}")
    endforeach()
  endif()
  set(known "")
  set(missing "")
  foreach(destination IN LISTS VZ_INSTALL_FOLDERS)
    vz_installed_path("${destination}" folder)
    while(NOT folder STREQUAL "" AND NOT folder STREQUAL "/")
      list(APPEND known "${folder}")
      if(NOT IS_DIRECTORY "${destdir}${folder}" OR folder IN_LIST made_before)
        list(APPEND missing "${folder}")
      endif()
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES known)
  list(REMOVE_DUPLICATES missing)
  set(VZ_FOLDERS_KNOWN "${known}" PARENT_SCOPE)
  set(VZ_FOLDERS_MISSING_BEFORE "${missing}" PARENT_SCOPE)
  set(VZ_INSTALL_RECORD_PATH "${record}" PARENT_SCOPE)
endfunction()

# After the last file: the record of every file installed (CMake's own list of them, which
# names them as installed, without DESTDIR) with its checksum, so that the uninstall leaves a file an
# administrator edited, and the folders made. A file in a folder the first rule did not know
# fails the install: the record would not say whether that folder was made.
function(vz_write_install_record)
  if(NOT DEFINED VZ_INSTALL_RECORD_PATH)
    message(FATAL_ERROR "The install record needs the whole install: cmake --install BUILD_DIR")
  endif()
  set(destdir "$ENV{DESTDIR}")
  set(record "${VZ_INSTALL_RECORD_PATH}")
  set(lines "")
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    get_filename_component(folder "${installed}" DIRECTORY)
    if(NOT folder IN_LIST VZ_FOLDERS_KNOWN)
      message(FATAL_ERROR "${installed} lies in ${folder}, which the install record does not know: "
                          "add its destination to VZ_INSTALL_FOLDERS in packaging/CMakeLists.txt")
    endif()
    if(NOT installed STREQUAL record)
      file(SHA256 "${destdir}${installed}" checksum)
      string(APPEND lines "f ${checksum} ${installed}\n")
    endif()
  endforeach()
  # Deepest first, so that a folder is emptied of the folders it holds before its own turn.
  set(made "${VZ_FOLDERS_MISSING_BEFORE}")
  list(SORT made)
  list(REVERSE made)
  foreach(folder IN LISTS made)
    if(IS_DIRECTORY "${destdir}${folder}")
      string(APPEND lines "d ${folder}\n")
    endif()
  endforeach()
  file(WRITE "${destdir}${record}" "${lines}")
  message(STATUS "Installing: ${destdir}${record}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${record}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# The uninstall program, filled in with where this install puts it and its record. The
# paths go into single quotes of the shell, so a quote in them is written as the shell's '\''.
function(vz_configure_uninstall template output program_destination record_destination)
  vz_installed_path("${program_destination}/voroziver-uninstall" program)
  vz_installed_path("${record_destination}" record)
  string(REPLACE "'" "'\\''" VZ_PROGRAM_PATH "${program}")
  string(REPLACE "'" "'\\''" VZ_RECORD_PATH "${record}")
  configure_file("${template}" "${output}" @ONLY)
endfunction()
