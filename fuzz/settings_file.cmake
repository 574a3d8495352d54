# The Linux settings store's own text file; the Windows build keeps its settings in the
# registry and has no such reader.
if(NOT WIN32)
  vz_add_fuzz_target(settings_file
    SOURCE ${CMAKE_CURRENT_LIST_DIR}/settings_file.cpp
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/settings_file)
endif()
