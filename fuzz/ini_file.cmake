# The Linux ini reader; the Windows build reads ini files with the system's own functions.
if(NOT WIN32)
  vz_add_fuzz_target(ini_file
    SOURCE ${CMAKE_CURRENT_LIST_DIR}/ini_file.cpp
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/ini_file)
endif()
