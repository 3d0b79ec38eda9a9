# Small helpers shared by the per-directory build files.
#
# corvale_library(NAME [QT] DEPS <targets...>)
#   A static library made of every *.cpp in the calling directory. Headers are
#   included from the `src` root ("core/model/project.h"). With no sources yet
#   it is an interface library so the tree keeps configuring while it grows.
#   QT turns on moc/rcc for the target.
function(corvale_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(APPEND srcs ${ARG_SOURCES})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CORVALE_SRC_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CORVALE_SRC_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# corvale_test(NAME [QT] [ONE_PROCESS] DEPS <targets...>)
#   A GoogleTest executable of every *.cpp in the calling directory, registered
#   with CTest. Qt tests run on the offscreen platform. ONE_PROCESS registers
#   the whole program as one test (for programs whose per-process start-up
#   costs more than their cases); otherwise each case is a test of its own.
function(corvale_test name)
  cmake_parse_arguments(ARG "QT;ONE_PROCESS" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE CORVALE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  if(ARG_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    # A whole program outlasts any single case: start it first so that the
    # short cases fill the other cores around it instead of waiting behind it.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" COST 10)
  else()
    gtest_discover_tests(${name}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
