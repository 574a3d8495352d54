# The module map: one static library per subsystem folder, each using only the modules of the
# layers below its own, never one above it nor one beside it in its layer.
#
# Three checks keep it so while the code changes, all part of every configure and build:
#  - a module's USES names modules of the layers below it only (checked when it is declared);
#  - a module's files include headers of its own folder and of the modules it uses only,
#    in quotes or angle brackets alike (checked before the module compiles);
#  - every object of a module links with the modules it uses only: a call against the map
#    is an undefined reference (a small program links the whole archive, and a module's
#    programs link with the module alone).

# The layers, from the top down; the modules of one layer are separated by commas and named
# by their folders, a module's name being its folder's last part. This list is the map:
# CONTRIBUTING.md draws it and every check reads it. The tools stand beside the program, so
# that nothing of the service can come to depend on them.
set(VZ_MODULE_LAYERS
  "app,tools/simulator,tools/inspector"
  "mainwnd"
  "outputs"
  "xml,messages,config,link,dataset"
  "platform")

set(VZ_MODULE_MAP_FILE ${CMAKE_CURRENT_LIST_DIR}/ModuleMap.cmake)

# Sets layer to the index of the module's layer (0 at the top) and folder to its folder;
# layer is -1 for a module that is not on the map.
function(vz_module_place name layer folder)
  set(_index 0)
  foreach(_layer_text ${VZ_MODULE_LAYERS})
    string(REPLACE "," ";" _folders "${_layer_text}")
    foreach(_folder ${_folders})
      get_filename_component(_name ${_folder} NAME)
      if(_name STREQUAL name)
        set(${layer} ${_index} PARENT_SCOPE)
        set(${folder} ${_folder} PARENT_SCOPE)
        return()
      endif()
    endforeach()
    math(EXPR _index "${_index} + 1")
  endforeach()
  set(${layer} -1 PARENT_SCOPE)
  set(${folder} "" PARENT_SCOPE)
endfunction()

# The layers as the refusals show them, one line each.
function(vz_module_map_text result)
  string(REPLACE ";" "\n    -> " _text "${VZ_MODULE_LAYERS}")
  string(REPLACE "," ", " _text "${_text}")
  set(${result} "    ${_text}" PARENT_SCOPE)
endfunction()

# Refuses (at configure) a module off the map, one declared outside its folder, and every use
# that does not point down the map. Sets folder and the used modules' folders.
function(vz_check_module_uses name uses folder used_folders)
  vz_module_map_text(_map)
  vz_module_place(${name} _layer _folder)
  if(_layer EQUAL -1)
    message(FATAL_ERROR "The module map (${VZ_MODULE_MAP_FILE}) has no module ${name}: "
      "place its folder in a layer of VZ_MODULE_LAYERS there.\nThe layers, from the top down:\n${_map}")
  endif()
  if(NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL "${PROJECT_SOURCE_DIR}/${_folder}")
    message(FATAL_ERROR "The module map (${VZ_MODULE_MAP_FILE}) puts module ${name} in ${_folder}/, "
      "but ${CMAKE_CURRENT_SOURCE_DIR} declares it.")
  endif()
  set(_used_folders)
  foreach(used ${uses})
    vz_module_place(${used} _used_layer _used_folder)
    if(_used_layer EQUAL -1)
      set(_why "${used} is not on the map")
    elseif(_used_layer LESS _layer)
      set(_why "${used} is in a layer above ${name}")
    elseif(_used_layer EQUAL _layer)
      set(_why "${used} is beside ${name}, in the same layer")
    else()
      list(APPEND _used_folders ${_used_folder})
      continue()
    endif()
    message(SEND_ERROR "The module map (${VZ_MODULE_MAP_FILE}) refuses ${_folder}/ using ${used}: ${_why}. "
      "A module uses only modules of the layers below its own.\nThe layers, from the top down:\n${_map}")
  endforeach()
  set(${folder} ${_folder} PARENT_SCOPE)
  set(${used_folders} ${_used_folders} PARENT_SCOPE)
endfunction()

# The include check of one module's folder, as a target that the module's objects wait for.
function(vz_check_module_includes name folder used_folders)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.hpp
       ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.checked)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} "-DUSES=${used_folders}" -DROOT=${PROJECT_SOURCE_DIR}
            -DMAP=${VZ_MODULE_MAP_FILE} -DSTAMP=${_stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckModuleIncludes.cmake
    DEPENDS ${_files} ${PROJECT_SOURCE_DIR}/cmake/CheckModuleIncludes.cmake
    COMMENT "Checking the includes of ${folder}/ against the module map" VERBATIM)
  add_custom_target(voroziver_${name}_includes DEPENDS ${_stamp})
endfunction()

# vz_add_module(name SOURCES ... [USES module ...])
# Declared in the module's folder. USES names every module the folder may call, not only the
# next one down.
function(vz_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;USES" ${ARGN})
  vz_check_module_uses(${name} "${M_USES}" _folder _used_folders)
  set(_target voroziver_${name})
  add_library(${_target} STATIC ${M_SOURCES})
  set(_used_targets)
  foreach(used ${M_USES})
    list(APPEND _used_targets voroziver_${used})
  endforeach()
  target_link_libraries(${_target} PUBLIC ${_used_targets})

  vz_check_module_includes(${name} ${_folder} "${_used_folders}")
  add_dependencies(${_target} ${_target}_includes)

  add_executable(${_target}_links ${PROJECT_SOURCE_DIR}/cmake/ModuleLinkCheck.cpp)
  target_link_libraries(${_target}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_target}>")
endfunction()

# vz_add_module_program(target MODULE name SOURCES ...)
# A program of a module, declared after it in the module's folder: its sources lie in that
# folder, so the include check covers them, and it links with the module alone, so a call
# against the map fails its link as it fails the module's.
function(vz_add_module_program target)
  cmake_parse_arguments(P "" "MODULE" "SOURCES" ${ARGN})
  if(NOT TARGET voroziver_${P_MODULE}_includes)
    message(FATAL_ERROR "The module map (${VZ_MODULE_MAP_FILE}): program ${target} belongs to module "
      "${P_MODULE}, which is not declared before it.")
  endif()
  vz_module_place(${P_MODULE} _layer _folder)
  foreach(source ${P_SOURCES})
    get_filename_component(_path ${source} ABSOLUTE)
    string(FIND "${_path}" "${PROJECT_SOURCE_DIR}/${_folder}/" _at)
    if(NOT _at EQUAL 0)
      message(SEND_ERROR "The module map (${VZ_MODULE_MAP_FILE}): program ${target} of ${_folder}/ "
        "compiles ${source}, which lies outside its module's folder.")
    endif()
  endforeach()
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE voroziver_${P_MODULE})
  add_dependencies(${target} voroziver_${P_MODULE}_includes)
endfunction()
