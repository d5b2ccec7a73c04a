# The engine's sources, shared by its library and by the standalone fuzzing build.
set(TOVRI_XBASE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/xbase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_tables.cpp)
set(TOVRI_XBASE_INCLUDE ${CMAKE_CURRENT_LIST_DIR})
