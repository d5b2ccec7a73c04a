# The engine's sources, shared by its library and by the standalone fuzzing build, and those of
# the code-page tables it uses.
set(TOVRI_XBASE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/xbase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_index_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_index_journal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_index_nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xbase_tables.cpp)
set(TOVRI_XBASE_INCLUDE ${CMAKE_CURRENT_LIST_DIR})
set(TOVRI_TEXT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../text/text.cpp)
set(TOVRI_TEXT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../text)
set(TOVRI_OS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../os/os_posix.cpp
                      ${CMAKE_CURRENT_LIST_DIR}/../os/os_file_calls.cpp)
set(TOVRI_OS_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../os)
