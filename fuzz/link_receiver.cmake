vz_add_fuzz_target(link_receiver
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/link_receiver.cpp
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/link_receiver)
# The client's receiver thread runs in every input.
set_tests_properties(link_receiver_corpus PROPERTIES LABELS threaded TIMEOUT 600)
