# The zip fuzz targets: zip_directory (opening archives), zip_entry (reading entries),
# inflate (the deflate decoder against zlib) and lzma (the LZMA decoder and .xz reader against
# liblzma, where the build has it: not in the Windows build).
# Included twice from fuzz/CMakeLists.txt: in the standalone fuzz project, where it links
# libFuzzer builds against fuzz_core; and inside the project, where each target is linked with
# the replay main() and its corpus and regression inputs run as a test.
set(sfx_zip_fuzz_targets zip_directory zip_entry inflate)
if(TARGET fuzz_core)
  foreach(target ${sfx_zip_fuzz_targets})
    add_executable(${target}_fuzzer ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzzer.cpp)
    target_link_libraries(${target}_fuzzer PRIVATE fuzz_core)
    target_link_options(${target}_fuzzer PRIVATE ${sanitizers})
  endforeach()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBLZMA REQUIRED IMPORTED_TARGET liblzma)
  add_executable(lzma_fuzzer ${CMAKE_CURRENT_LIST_DIR}/lzma_fuzzer.cpp)
  target_compile_definitions(lzma_fuzzer PRIVATE SFX_FUZZ_LIBLZMA)
  target_link_libraries(lzma_fuzzer PRIVATE fuzz_core PkgConfig::LIBLZMA)
  target_link_options(lzma_fuzzer PRIVATE ${sanitizers})
else()
  foreach(target ${sfx_zip_fuzz_targets} lzma)
    sfx_fuzz_replay(${target} sfx_zip sfx_common)
  endforeach()
  if(NOT WIN32)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LIBLZMA REQUIRED IMPORTED_TARGET liblzma)
    target_compile_definitions(lzma_fuzz_replay PRIVATE SFX_FUZZ_LIBLZMA)
    target_link_libraries(lzma_fuzz_replay PRIVATE PkgConfig::LIBLZMA)
  endif()
endif()
