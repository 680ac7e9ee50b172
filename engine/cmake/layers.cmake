# How the engine's layers are built (the layers themselves are listed in
# engine/CMakeLists.txt): one object library per folder, compiled against
# include roots made at configure time that hold only the headers the layer
# may see, so that including any other engine header does not compile.
#
# A root holds, at the path a header is included by (ui/core/element.h,
# core/focus_manager.h), a one-line forwarder that includes the original by
# its full path. Forwarders rather than links or copies: they need no right
# to make symbolic links (Windows), never go stale when a header changes,
# and messages and debug information name the original file. The original's
# own includes are looked up along the same roots, since its folder holds no
# ui/ or <folder>/ subfolders.

set(ui_engine_include ${CMAKE_CURRENT_SOURCE_DIR}/include)
set(ui_engine_src ${CMAKE_CURRENT_SOURCE_DIR}/src)
set(ui_engine_roots ${CMAKE_CURRENT_BINARY_DIR}/layers)

# Writes `path` unless it already holds `content`: a rewritten forwarder would
# rebuild every source that includes it at each configure.
function(ui_engine_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} current)
    if(current STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# Removes from `root` every file but those in ARGN: a header that was moved
# away must no longer be found there.
function(ui_engine_prune root)
  file(GLOB_RECURSE present ${root}/*)
  foreach(file IN LISTS present)
    if(NOT file IN_LIST ARGN)
      file(REMOVE ${file})
    endif()
  endforeach()
endfunction()

# Makes `root` hold a forwarder for each header in ARGN (full paths under
# `base`, included relative to it) and nothing else.
function(ui_engine_forwarders root base)
  set(wanted)
  foreach(header IN LISTS ARGN)
    file(RELATIVE_PATH relative ${base} ${header})
    ui_engine_write_if_changed(${root}/${relative} "#include \"${header}\"\n")
    list(APPEND wanted ${root}/${relative})
  endforeach()
  ui_engine_prune(${root} ${wanted})
endfunction()

# What every part of the DLL is compiled and linked with.
add_library(ui_engine_build INTERFACE)
ui_engine_forwarders(${ui_engine_roots}/common ${ui_engine_include} ${ui_engine_include}/ui/export.h)
target_include_directories(ui_engine_build INTERFACE ${ui_engine_roots}/common)
target_compile_definitions(ui_engine_build INTERFACE UI_ENGINE_BUILD KAVRO_ASSET_FOLDER="${KAVRO_ASSET_FOLDER}")
# Only "known DLLs" and libraries that every Windows has in its system folder
# are linked at load time; the rest is loaded from the system folder at run
# time (see the engine's system-library loader).
target_link_libraries(ui_engine_build INTERFACE user32 gdi32 kernel32 ole32 oleaut32 shell32 advapi32 uuid)

# A header a layer may not see would only be "not found", which reads like a
# broken checkout. GCC and Clang search -idirafter folders after all others,
# so a root of headers that each stop with an #error naming the layer the
# header belongs to catches exactly the includes that no layer root answered.
# MSVC has no such search order and reports the plain "cannot open".
function(ui_engine_fence)
  set(fence ${ui_engine_roots}/fence)
  file(GLOB_RECURSE public CONFIGURE_DEPENDS ${ui_engine_include}/ui/*.h)
  list(REMOVE_ITEM public ${ui_engine_include}/ui/export.h)
  file(GLOB_RECURSE private CONFIGURE_DEPENDS ${ui_engine_src}/*.h)
  set(wanted)
  foreach(header IN LISTS public private)
    if(header IN_LIST public)
      file(RELATIVE_PATH relative ${ui_engine_include} ${header})
      string(REGEX REPLACE "^ui/([^/.]+).*" "\\1" owner ${relative})
      if(owner STREQUAL "testing")
        set(why "belongs to the widget tester, a library for test programs outside ui_engine.dll")
      else()
        set(why "belongs to the engine's ${owner} layer, which this layer does not use")
      endif()
    else()
      file(RELATIVE_PATH relative ${ui_engine_src} ${header})
      string(REGEX REPLACE "^([^/]+)/.*" "\\1" owner ${relative})
      set(why "is private to the engine's ${owner} layer; a layer above it that needs it borrows it")
    endif()
    ui_engine_write_if_changed(${fence}/${relative}
      "#error \"${relative} ${why} (see the layers in engine/CMakeLists.txt)\"\n")
    list(APPEND wanted ${fence}/${relative})
  endforeach()
  ui_engine_prune(${fence} ${wanted})
  target_compile_options(ui_engine_build INTERFACE "SHELL:-idirafter \"${fence}\"")
endfunction()
if(NOT MSVC)
  ui_engine_fence()
endif()

# ui_engine_layer(<folder> [USES <layer>...] [BORROWS <folder>/<header>...])
#
# The object library ui_engine_<folder>: the sources of src/<folder>/,
# compiled against its own headers (include/ui/<folder>/, include/ui/<folder>.h
# and src/<folder>/), the public headers of the layers it USES and of theirs,
# and the private headers of lower layers it BORROWS. Layers are declared
# lowest first; a layer may only use one declared before it, which keeps the
# layers free of circles.
function(ui_engine_layer folder)
  cmake_parse_arguments(arg "" "" "USES;BORROWS" ${ARGN})
  set(target ui_engine_${folder})
  set(roots ${ui_engine_roots}/${folder})

  set(below)
  foreach(use IN LISTS arg_USES)
    if(NOT TARGET ui_engine_${use})
      message(FATAL_ERROR "The engine layer ${folder} uses ${use}, which is not declared before it")
    endif()
    get_property(under GLOBAL PROPERTY ui_engine_below_${use})
    list(APPEND below ${use} ${under})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set_property(GLOBAL PROPERTY ui_engine_below_${folder} ${below})

  file(GLOB_RECURSE public CONFIGURE_DEPENDS ${ui_engine_include}/ui/${folder}/*.h ${ui_engine_include}/ui/${folder}.h)
  file(GLOB_RECURSE private CONFIGURE_DEPENDS ${ui_engine_src}/${folder}/*.h)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ui_engine_src}/${folder}/*.cpp)

  set(borrowed)
  foreach(header IN LISTS arg_BORROWS)
    string(REGEX REPLACE "/.*" "" lender ${header})
    if(NOT lender IN_LIST below)
      message(FATAL_ERROR "The engine layer ${folder} borrows ${header}, but ${lender} is not below it")
    endif()
    if(NOT EXISTS ${ui_engine_src}/${header})
      message(FATAL_ERROR "The engine layer ${folder} borrows ${header}, which does not exist")
    endif()
    list(APPEND borrowed ${ui_engine_src}/${header})
  endforeach()

  ui_engine_forwarders(${roots}/public ${ui_engine_include} ${public})
  ui_engine_forwarders(${roots}/private ${ui_engine_src} ${private})
  ui_engine_forwarders(${roots}/borrowed ${ui_engine_src} ${borrowed})

  add_library(${target} OBJECT ${sources} ${public} ${private})
  target_include_directories(${target} PUBLIC ${roots}/public)
  if(private)
    target_include_directories(${target} PRIVATE ${roots}/private)
  endif()
  if(borrowed)
    target_include_directories(${target} PRIVATE ${roots}/borrowed)
  endif()
  list(TRANSFORM arg_USES PREPEND ui_engine_)
  target_link_libraries(${target} PUBLIC ${arg_USES} PRIVATE ui_engine_build)
  kavro_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY ui_engine_layers ${target})
  set_property(GLOBAL APPEND PROPERTY ui_engine_layered_sources ${sources})
endfunction()
