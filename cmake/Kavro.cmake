# Small helpers shared by every module's CMakeLists.

# Warnings for our own targets (never for third-party code such as GoogleTest).
function(kavro_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
    if(KAVRO_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    # Widgets are aggregates built with designated initializers that name
    # only what differs from the defaults; that is the point, not a slip.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
    # GCC 12 pairs a coroutine promise's operator delete with the global
    # operator new and warns about a mismatch that is not there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
      # GCC 12's flow analysis reports std::variant members built from
      # initializer lists as "maybe uninitialized" when inlined; keep the
      # warning visible but do not let that false positive fail the build.
      target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
    endif()
    if(KAVRO_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# The two forms in which the wizard's and Setup's version records state the
# version a.b.c.d: the numbers "a,b,c,d" of FILEVERSION and PRODUCTVERSION,
# and the text "a.b.c+d" of the FileVersion and ProductVersion strings.
function(kavro_version_record_forms version numbers_var text_var)
  string(REPLACE "." "," numbers ${version})
  string(REGEX REPLACE "^([0-9]+\\.[0-9]+\\.[0-9]+)\\.([0-9]+)$" "\\1+\\2" text ${version})
  set(${numbers_var} ${numbers} PARENT_SCOPE)
  set(${text_var} ${text} PARENT_SCOPE)
endfunction()

# The modules pass C++ types across DLL boundaries, so all of them must share
# one copy of the C++ runtime: link it dynamically and ship its DLLs.
function(kavro_runtime_dlls out)
  set(dlls)
  if(MINGW)
    foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT EXISTS "${path}")
        message(FATAL_ERROR "The C++ runtime library ${name} was not found (${path})")
      endif()
      get_filename_component(path "${path}" REALPATH)
      list(APPEND dlls "${path}")
    endforeach()
  endif()
  set(${out} ${dlls} PARENT_SCOPE)
endfunction()

function(kavro_copy_runtime_dlls dir)
  kavro_runtime_dlls(dlls)
  if(dlls)
    file(COPY ${dlls} DESTINATION ${dir})
  endif()
endfunction()

# GoogleTest from Debian's source package, built with the cross compiler.
macro(kavro_add_googletest)
  set(KAVRO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KAVRO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endmacro()

# One GoogleTest program per module, run as a single CTest test under Wine
# (one process for all of its cases). Usage:
#   kavro_add_gtest(NAME engine_tests SOURCES a_test.cpp ... LIBS ui_engine ...)
function(kavro_add_gtest)
  cmake_parse_arguments(arg "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${arg_NAME} ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBS} GTest::gmock)
  kavro_warnings(${arg_NAME})
  set_target_properties(${arg_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KAVRO_TEST_DIR})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 900)
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${arg_NAME} --gtest_color=no)
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  add_dependencies(${arg_NAME} dist)
endfunction()
