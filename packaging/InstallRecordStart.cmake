# The first install rule of all, included from the top before any module declares what it
# installs: it notes which folders are missing before the first file lands, for the record
# that packaging/CMakeLists.txt writes after the last one (see InstallRecord.cmake).
if(NOT WIN32)
  install(CODE "
    include(\"${CMAKE_CURRENT_LIST_DIR}/InstallRecord.cmake\")
    vz_note_folders_before_install(\"${CMAKE_BINARY_DIR}/packaging/InstallFolders.cmake\")
  ")
endif()
