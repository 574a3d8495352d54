# One refusal of the module map, shown on a scratch copy of the tree: CASE plants a change
# against the map, configures the copy (programs and libraries only, nothing compiled) and
# expects the map's own message, at configure or from the include check of one module.
# AsDeclared plants nothing and expects every check to pass, so that the refusals are the
# planted changes' doing and not a copy that cannot be configured.
#   cmake -DCASE=... -DSOURCE=<tree> -DWORK=<scratch folder> -DGENERATOR=... -P ModuleMapTest.cmake
cmake_minimum_required(VERSION 3.20)
set(_tree ${WORK}/tree)
set(_build ${WORK}/build)

function(copy_tree)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${_tree})
  # The suites, benchmarks, fuzz targets and web view are not configured here.
  file(GLOB _entries LIST_DIRECTORIES true ${SOURCE}/*)
  foreach(entry ${_entries})
    get_filename_component(_name ${entry} NAME)
    if(NOT _name MATCHES "^(\\..*|build.*|tests|bench|fuzz|web)$")
      file(COPY ${entry} DESTINATION ${_tree})
    endif()
  endforeach()
endfunction()

function(plant file text)
  file(WRITE ${_tree}/${file} "${text}")
endfunction()

function(replace_in file old new)
  file(READ ${_tree}/${file} _text)
  string(FIND "${_text}" "${old}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "${file} has no '${old}' to replace: the planted change no longer applies")
  endif()
  string(REPLACE "${old}" "${new}" _text "${_text}")
  file(WRITE ${_tree}/${file} "${_text}")
endfunction()

function(run result output)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  set(${result} ${_result} PARENT_SCOPE)
  set(${output} "${_out}" PARENT_SCOPE)
endfunction()

function(configure result output)
  run(_result _out ${CMAKE_COMMAND} -S ${_tree} -B ${_build} -G ${GENERATOR} -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=OFF)
  set(${result} ${_result} PARENT_SCOPE)
  set(${output} "${_out}" PARENT_SCOPE)
endfunction()

function(check_includes result output)
  run(_result _out ${CMAKE_COMMAND} --build ${_build} --target ${ARGN})
  set(${result} ${_result} PARENT_SCOPE)
  set(${output} "${_out}" PARENT_SCOPE)
endfunction()

# CMake wraps the lines of its error messages, so the words are compared, not the lines.
function(expect_refusal result output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${CASE}: the change against the module map was let through:\n${output}")
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" " " _words "${output}")
  foreach(said ${ARGN})
    string(FIND "${_words}" "${said}" _at)
    if(_at EQUAL -1)
      message(FATAL_ERROR "${CASE}: refused, but without saying '${said}':\n${output}")
    endif()
  endforeach()
endfunction()

copy_tree()
# The tree's own map names the modules and the targets of their include checks.
include(${_tree}/cmake/ModuleMap.cmake)

if(CASE STREQUAL "AsDeclared")
  configure(_result _out)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "The tree as it is does not configure:\n${_out}")
  endif()
  set(_targets)
  foreach(_layer ${VZ_MODULE_LAYERS})
    string(REPLACE "," ";" _folders "${_layer}")
    foreach(_folder ${_folders})
      get_filename_component(_name ${_folder} NAME)
      list(APPEND _targets voroziver_${_name}_includes)
    endforeach()
  endforeach()
  check_includes(_result _out ${_targets})
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "The tree as it is fails an include check:\n${_out}")
  endif()

elseif(CASE STREQUAL "UseUpwards")
  replace_in(dataset/CMakeLists.txt "USES platform" "USES mainwnd platform")
  configure(_result _out)
  expect_refusal(${_result} "${_out}" "module map" "refuses dataset/ using mainwnd: mainwnd is in a layer above dataset")

elseif(CASE STREQUAL "UseSideways")
  replace_in(link/CMakeLists.txt "USES platform" "USES config platform")
  configure(_result _out)
  expect_refusal(${_result} "${_out}" "module map" "refuses link/ using config: config is beside link")

elseif(CASE STREQUAL "ServiceUsesTool")
  replace_in(mainwnd/CMakeLists.txt "USES outputs" "USES simulator outputs")
  configure(_result _out)
  expect_refusal(${_result} "${_out}" "module map" "refuses mainwnd/ using simulator: simulator is in a layer above")

elseif(CASE STREQUAL "ModuleOffTheMap")
  plant(extra/Extra.cpp "int Extra() { return 0; }\n")
  plant(extra/CMakeLists.txt "vz_add_module(extra SOURCES Extra.cpp USES platform)\n")
  replace_in(CMakeLists.txt "add_subdirectory(platform)\n" "add_subdirectory(platform)\nadd_subdirectory(extra)\n")
  configure(_result _out)
  expect_refusal(${_result} "${_out}" "module map" "has no module extra")

elseif(CASE STREQUAL "AngleBracketInclude")
  plant(dataset/Planted.h "#pragma once\n#include <xml/Markup.h>\n")
  configure(_result _out)
  check_includes(_result _out voroziver_dataset_includes)
  expect_refusal(${_result} "${_out}" "Includes against the module map" "dataset/Planted.h: #include <xml/Markup.h>")

elseif(CASE STREQUAL "QuotedInclude")
  plant(dataset/Planted.h "#pragma once\n#include \"outputs/ExportWriter.h\"\n")
  configure(_result _out)
  check_includes(_result _out voroziver_dataset_includes)
  expect_refusal(${_result} "${_out}" "Includes against the module map"
                 "dataset/Planted.h: #include \"outputs/ExportWriter.h\"")

elseif(CASE STREQUAL "IncludeUpTheTree")
  plant(xml/Planted.cpp "#include \"../dataset/Records.h\"\n")
  configure(_result _out)
  check_includes(_result _out voroziver_xml_includes)
  expect_refusal(${_result} "${_out}" "Includes against the module map" "xml/Planted.cpp: #include \"../dataset/Records.h\"")

elseif(CASE STREQUAL "ToolIncludesTool")
  plant(tools/simulator/Planted.h "#pragma once\n#include \"tools/inspector/BlockJson.h\"\n")
  configure(_result _out)
  check_includes(_result _out voroziver_simulator_includes)
  expect_refusal(${_result} "${_out}" "Includes against the module map"
                 "tools/simulator/Planted.h: #include \"tools/inspector/BlockJson.h\"")

else()
  message(FATAL_ERROR "No case ${CASE}")
endif()

file(REMOVE_RECURSE ${WORK})
