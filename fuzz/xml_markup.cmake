vz_add_fuzz_target(xml_markup
  SOURCE ${CMAKE_CURRENT_LIST_DIR}/xml_markup.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/xml_markup)
