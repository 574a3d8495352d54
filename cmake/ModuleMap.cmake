# The module map: one static library per subsystem folder, each using only the folders below
# it, never one above:
#
#   app -> mainwnd -> xml, tools -> messages, config, link, dataset -> platform
#
# Two checks keep it so while the code changes, both part of every build:
#  - a module's files include headers of its own folder and of the modules it uses only
#    (checked before the module compiles);
#  - every object of a module links with the modules it uses only: a call against the map
#    is an undefined reference (a small program links the whole archive).

# vz_add_module(name SOURCES ... [USES module ...])
# USES names every module the folder may call, not only the next one down.
function(vz_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;USES" ${ARGN})
  set(_target voroziver_${name})
  add_library(${_target} STATIC ${M_SOURCES})
  set(_used_targets)
  foreach(used ${M_USES})
    list(APPEND _used_targets voroziver_${used})
  endforeach()
  target_link_libraries(${_target} PUBLIC ${_used_targets})

  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.h ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.checked)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DMODULE=${name} "-DUSES=${M_USES}" -DROOT=${PROJECT_SOURCE_DIR}
            -DSTAMP=${_stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckModuleIncludes.cmake
    DEPENDS ${_files} ${PROJECT_SOURCE_DIR}/cmake/CheckModuleIncludes.cmake
    COMMENT "Checking the includes of ${name}/ against the module map" VERBATIM)
  add_custom_target(${_target}_includes DEPENDS ${_stamp})
  add_dependencies(${_target} ${_target}_includes)

  add_executable(${_target}_links ${PROJECT_SOURCE_DIR}/cmake/ModuleLinkCheck.cpp)
  target_link_libraries(${_target}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_target}>")
endfunction()
