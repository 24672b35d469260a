# the decompression engine: target ostrel_press
ostrel_core_library(ostrel_press
  ${CMAKE_CURRENT_LIST_DIR}/engine_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bit_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/huffman_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control.cpp)
target_link_libraries(ostrel_press PUBLIC ostrel_library ostrel_runtime)
