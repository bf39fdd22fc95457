# The zip fuzz targets: zip_directory (opening archives), zip_entry (reading entries) and
# inflate (the deflate decoder against zlib).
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
else()
  foreach(target ${sfx_zip_fuzz_targets})
    sfx_fuzz_replay(${target} sfx_zip sfx_common)
  endforeach()
endif()
