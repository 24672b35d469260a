# The encoder that ostrel-pack uses (native only): lh5 streams in checked blocks.
add_library(ostrel_encoder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/check_block_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encode_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/huffman_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/match_finder.cpp)
target_link_libraries(ostrel_encoder PUBLIC ostrel_library)
