# brisel_area(NAME DIR [DEPS ...] [EXCLUDE subfolder ...])
# One static, position-independent library per source folder. The shared deliverables take them whole;
# tests link only the areas they exercise. An excluded subfolder (relative to the source root) is left
# to an area of its own.
function(brisel_area name dir)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
  foreach(x ${A_EXCLUDE})
    list(FILTER _src EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${x}/")
  endforeach()
  if(NOT _src)
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_precompile_headers(${name} PRIVATE <QtCore/QtCore>)
  # Outside libraries an area needs are linked by the shared package too.
  foreach(d ${A_DEPS})
    if(NOT d MATCHES "^brisel_")
      set_property(GLOBAL APPEND PROPERTY BRISEL_RT_EXTERNAL ${d})
    endif()
  endforeach()
endfunction()

# brisel_test(NAME DIR LABEL [DEPS ...]): one GoogleTest executable for a folder of tests/.
function(brisel_test name dir label)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT _src)
    return()
  endif()
  # The shared fixtures are compiled into each test, over whichever core the test links.
  file(GLOB _support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp ${PROJECT_SOURCE_DIR}/tests/support/*.h)
  add_executable(${name} ${_src} ${_support})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_DEPS} Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()
