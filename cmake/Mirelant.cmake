# mirelant_library(NAME DIRS... LINKS...): a static library from every .cpp in the
# given source folders. A folder with no sources yet gives an interface library,
# so later modules drop in without touching the build files.
function(mirelant_library name)
  cmake_parse_arguments(ML "" "" "DIRS;LINKS" ${ARGN})
  set(srcs)
  foreach(d ${ML_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${d}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ML_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ML_LINKS})
  endif()
endfunction()

# mirelant_test(NAME DIRS... LINKS... [GUI]): one GoogleTest program from every
# .cpp in the given test folders; each test case becomes a CTest test.
function(mirelant_test name)
  cmake_parse_arguments(MT "GUI" "" "DIRS;LINKS" ${ARGN})
  set(srcs)
  foreach(d ${MT_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${d}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  if(MT_GUI)
    add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/gtk_main.cpp)
    target_link_libraries(${name} PRIVATE ${MT_LINKS} mirelant_test_support GTest::gtest GTest::gmock PkgConfig::GTK)
  else()
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE ${MT_LINKS} mirelant_test_support GTest::gtest_main GTest::gmock)
  endif()
  target_compile_definitions(${name} PRIVATE
    MIRELANT_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
    MIRELANT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # The GUI programs set their own environment (tests/support/gtk_main.cpp).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
