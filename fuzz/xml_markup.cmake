# Every input is scanned in a single-byte and a double-byte code page.
vz_add_fuzz_target(xml_markup
  SOURCE ${CMAKE_CURRENT_LIST_DIR}/xml_markup.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/xml_markup
  LIBS voroziver_platform_testing)
