# Compiler settings shared by every target of the project.
add_library(sfx_compile_options INTERFACE)
target_compile_options(sfx_compile_options INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wformat=2)
if(SFX_WERROR)
  # Only targets that link these options (ours) get it: the in-tree zlib and GoogleTest are
  # compiled with their own flags, and system headers never warn.
  target_compile_options(sfx_compile_options INTERFACE -Werror)
endif()

if(SFX_SANITIZE)
  # Optimised for size: a package's container must start within the stub's first 8 MiB, and
  # without optimisation the sanitized stub is about 15 MB. Without the redzones around every
  # global and literal too (asan-globals): with them the stub had 21 KB to spare and no more
  # room for the wizard's code (8.4 MB; 3.6 MB without). Heap, stack and use-after-free errors
  # are found as before; overflows of global arrays are not.
  target_compile_options(sfx_compile_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all -Os
    --param=asan-globals=0)
  target_link_options(sfx_compile_options INTERFACE -fsanitize=address,undefined)
endif()

if(WIN32)
  # Windows programs: Unicode API, no DLLs beyond the system's.
  target_compile_definitions(sfx_compile_options INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0602)
  target_link_options(sfx_compile_options INTERFACE -static)
  # The stub is linked with link-time optimisation, for size (apps/sfx-setup sets
  # SFX_LINK_TIME_OPTIMISED). Objects carry both the optimiser's form and machine code, so every
  # other program links them as usual, without it. No run-time type information: nothing asks
  # for it, and its tables cost the stub.
  target_compile_options(sfx_compile_options INTERFACE -flto -ffat-lto-objects -fno-rtti)
  # The Windows build is made for size (MinSizeRel): C++ is compiled with -Oz, gcc's stronger
  # size setting, which takes the place of -Os, and without jump tables (the compares a switch
  # then becomes take less room than the tables: about 300 bytes in the stub). With
  # link-time optimisation these settings go with each function from its compile step, so they
  # must be given here, not at the link. The in-tree zlib keeps its own flags (inflate and
  # CRC-32 are built for speed).
  target_compile_options(sfx_compile_options INTERFACE
    "$<$<AND:$<CONFIG:MinSizeRel>,$<COMPILE_LANGUAGE:CXX>>:-Oz;-fno-jump-tables>")
  target_link_options(sfx_compile_options INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:SFX_LINK_TIME_OPTIMISED>>,-flto,-fno-lto>
    # One partition: gcc 12 fails with an internal error when it splits the stub.
    $<$<BOOL:$<TARGET_PROPERTY:SFX_LINK_TIME_OPTIMISED>>:-flto-partition=one>)
endif()

if(SFX_PORTABLE_STUB)
  # The portable POSIX stub is linked with link-time optimisation, for size, as the Windows stub
  # is; so is every program of this build (GNU ld fails on fat objects of archives linked
  # without it). C++ is compiled with -Oz (the build type is MinSizeRel), except the decoder,
  # which keeps -O2 (src/CMakeLists.txt). The sections let the linker drop what nothing uses.
  target_compile_options(sfx_compile_options INTERFACE -flto=auto
    -ffunction-sections -fdata-sections
    "$<$<AND:$<CONFIG:MinSizeRel>,$<COMPILE_LANGUAGE:CXX>>:-Oz>")
  target_link_options(sfx_compile_options INTERFACE -flto=auto)
endif()
