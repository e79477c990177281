# Shared build helpers.

# skarrow_library(NAME [DIR dir]): a static library of every .cpp/.c in the
# folder (and in sub-folders passed with DIR). Sources are globbed so a new
# module is one new .h/.cpp pair and nothing else.
function(skarrow_library name)
  # With DIRS, only those sub-folders are globbed.
  cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
  if(ARG_DIRS)
    set(dirs)
  else()
    set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  foreach(d IN LISTS ARG_DIRS)
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${d})
  endforeach()
  set(srcs)
  foreach(d IN LISTS dirs)
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# skarrow_rom(SOURCE file.s [CONFIG file.cfg]): assembles one of our own test
# cartridges with ca65/ld65 into ${SKARROW_ROM_OUT}/<name>.sfc.
# The memory layout is taken from the file name: *.hirom.s links with
# hirom.cfg, everything else with lorom.cfg, unless CONFIG is given.
set(SKARROW_ROM_OUT ${CMAKE_BINARY_DIR}/roms CACHE INTERNAL "")
function(skarrow_rom src)
  cmake_parse_arguments(ARG "" "CONFIG" "" ${ARGN})
  get_filename_component(base ${src} NAME_WE)
  get_filename_component(srcdir ${src} DIRECTORY)
  if(ARG_CONFIG)
    set(cfg ${ARG_CONFIG})
  elseif(src MATCHES "\\.hirom\\.s$")
    set(cfg ${srcdir}/hirom.cfg)
  else()
    set(cfg ${srcdir}/lorom.cfg)
  endif()
  set(obj ${SKARROW_ROM_OUT}/${base}.o)
  set(out ${SKARROW_ROM_OUT}/${base}.sfc)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SKARROW_ROM_OUT}
    COMMAND ${CA65} -I ${srcdir} -o ${obj} ${src}
    COMMAND ${LD65} -C ${cfg} -o ${out} ${obj}
    DEPENDS ${src} ${cfg}
    COMMENT "Assembling test cartridge ${base}.sfc"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY SKARROW_ROMS ${out})
endfunction()

# skarrow_test(NAME SOURCES ... LIBS ...): one GoogleTest executable,
# registered with CTest case by case.
function(skarrow_test name)
  # LOCK names a resource the test's cases share (a file beside the test
  # executable): CTest then never runs two of them at once.
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/headless_env.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  # zlib is a test oracle only (the product has its own inflater and CRC).
  if(TARGET ZLIB::ZLIB)
    target_link_libraries(${name} PRIVATE ZLIB::ZLIB)
  endif()
  target_compile_definitions(${name} PRIVATE
    SKARROW_ROM_DIR="${SKARROW_ROM_OUT}"
    SKARROW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SKARROW_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
    SKARROW_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    SKARROW_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(${name} test_roms)
  # The audio driver is set by tests/support/headless_env.cpp: a second
  # ENVIRONMENT entry would be split off by test discovery.
  if(ARG_LOCK)
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES RESOURCE_LOCK ${ARG_LOCK} ENVIRONMENT "SDL_VIDEODRIVER=dummy"
      DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
