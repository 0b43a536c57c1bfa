# Helpers that keep every folder's CMakeLists.txt to a few lines.
#
# Every folder with code holds one target. Sources are picked up from the folder itself
# (not below it), so adding a file needs no edit here.

# Adds every immediate subfolder that has a CMakeLists.txt, in name order.
function(vyr4_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Adds every folder below this one that has a CMakeLists.txt (only leaf folders hold one).
function(vyr4_add_leaf_folders)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list IN LISTS lists)
    get_filename_component(sub ${list} DIRECTORY)
    add_subdirectory(${sub})
  endforeach()
endfunction()

# vyr4_library(NAME [GROUP group] [LINKS target...])
# A static library from the folder's *.cpp. Includes are written from the project
# root ("lib/text/convert.h"). GROUP adds the target to a named group (for example
# "vyr4lib" or "plat") that an interface target of the same name collects.
function(vyr4_library name)
  cmake_parse_arguments(A "" "GROUP" "LINKS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)  # headers only (so far)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} ${scope} ${A_LINKS} Threads::Threads)
  if(A_GROUP)
    set_property(GLOBAL APPEND PROPERTY VYR4_GROUP_${A_GROUP} ${name})
  endif()
endfunction()

# vyr4_group(NAME): an interface target linking every library added with GROUP NAME.
function(vyr4_group name)
  get_property(members GLOBAL PROPERTY VYR4_GROUP_${name})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${members})
endfunction()

# An executable from the folder's *.cpp, with the project's include folders, linked with the
# given targets. Nothing when the folder has no sources yet.
function(vyr4_folder_executable name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()  # nothing written here yet
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# vyr4_program(NAME LINKS target...): a program from the folder's *.cpp.
function(vyr4_program name)
  cmake_parse_arguments(A "" "" "LINKS" ${ARGN})
  vyr4_folder_executable(${name} ${A_LINKS})
endfunction()

# vyr4_tests(NAME [THREADS] LINKS target... [PROPERTIES prop value...]): one GoogleTest
# executable from the folder's *_test.cpp (plus any *.cpp helpers there), every test registered
# with CTest with the given extra test properties. THREADS marks a suite whose code runs on more
# than one thread: its tests carry the label "threads" (what the tsan test preset runs) and the
# executable joins the target `threaded_tests`.
function(vyr4_tests name)
  cmake_parse_arguments(A "THREADS" "" "LINKS;PROPERTIES" ${ARGN})
  vyr4_folder_executable(${name} ${A_LINKS} GTest::gtest_main GTest::gmock)
  if(NOT TARGET ${name})
    return()
  endif()
  # Where a test finds the sources (fixtures, default data) and the built programs.
  target_compile_definitions(${name} PRIVATE VYR4_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VYR4_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(A_THREADS)
    list(APPEND A_PROPERTIES LABELS threads)
    set_property(GLOBAL APPEND PROPERTY VYR4_THREADED_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 ${A_PROPERTIES})
endfunction()

# vyr4_fuzzer(NAME SOURCE file LINKS target...): a libFuzzer target.
function(vyr4_fuzzer name)
  cmake_parse_arguments(A "" "SOURCE" "LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCE})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${A_LINKS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VYR4_FUZZERS ${name})
endfunction()

# vyr4_benchmark(NAME LINKS target...): a Google Benchmark executable from the folder's *.cpp.
function(vyr4_benchmark name)
  cmake_parse_arguments(A "" "" "LINKS" ${ARGN})
  vyr4_folder_executable(${name} ${A_LINKS} benchmark::benchmark)
  if(TARGET ${name})
    set_property(GLOBAL APPEND PROPERTY VYR4_BENCHMARKS ${name})
  endif()
endfunction()

# vyr4_ship_language_file(PROGRAM): the language file `vyr4xlanguage.kvd`, made by
# tools/defaultdata, beside the program (the central server's comes with its shipped data).
function(vyr4_ship_language_file program)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/language_file.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND defaultdata --language $<TARGET_FILE_DIR:${program}>
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS defaultdata
    COMMENT "Language file beside ${program}")
  add_custom_target(${program}_language DEPENDS ${stamp})
  add_dependencies(${program} ${program}_language)
endfunction()
