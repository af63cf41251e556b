# korval_library(<name> [DEPS <targets...>])
#
# One static library per folder: every *.cpp of the folder except *_test.cpp.
# The *_test.cpp files of the folder form one GoogleTest executable,
# <name>_tests, whose cases are registered with CTest one by one.
function(korval_library NAME)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  set(_sources ${_all})
  if(_tests)
    list(REMOVE_ITEM _sources ${_tests})
  endif()
  if(_sources)
    add_library(${NAME} STATIC ${_sources})
    target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} PUBLIC ${ARG_DEPS})
  else()
    # A folder that holds only headers so far.
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} INTERFACE ${ARG_DEPS})
  endif()
  if(_tests AND NOT KORVAL_FUZZ)
    add_executable(${NAME}_tests ${_tests})
    target_link_libraries(${NAME}_tests PRIVATE ${NAME} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${NAME}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# korval_layer(<library> [DEPS <targets...>])
#
# One layer folder of a library that is split into folders: every *.cpp of
# the folder except *_test.cpp becomes the OBJECT library <library>_<folder>,
# which the parent rolls into <library> with korval_layered_library. The
# folder's *_test.cpp files form <library>_<folder>_tests, linked against the
# whole <library>.
function(korval_layer LIB)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(_folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(_name ${LIB}_${_folder})
  file(GLOB _all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  set(_sources ${_all})
  if(_tests)
    list(REMOVE_ITEM _sources ${_tests})
  endif()
  if(_sources)
    add_library(${_name} OBJECT ${_sources})
    target_include_directories(${_name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${_name} PUBLIC ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY ${LIB}_LAYERS ${_name})
  endif()
  if(_tests AND NOT KORVAL_FUZZ)
    add_executable(${_name}_tests ${_tests})
    target_link_libraries(${_name}_tests PRIVATE ${LIB} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${_name}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# korval_layered_library(<library> [DEPS <targets...>]): the static library
# made of the OBJECT libraries its layer folders declared.
function(korval_layered_library LIB)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_property(_layers GLOBAL PROPERTY ${LIB}_LAYERS)
  set(_objects)
  foreach(_layer ${_layers})
    list(APPEND _objects $<TARGET_OBJECTS:${_layer}>)
  endforeach()
  add_library(${LIB} STATIC ${_objects})
  target_include_directories(${LIB} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${LIB} PUBLIC ${ARG_DEPS})
endfunction()
