# Compiler settings shared by every target of the project.
add_library(sfx_compile_options INTERFACE)
target_compile_options(sfx_compile_options INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wformat=2)

if(SFX_SANITIZE)
  # Optimised for size: a package's container must start within the stub's first 8 MiB, and
  # without optimisation the sanitized stub is about 15 MB.
  target_compile_options(sfx_compile_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all -Os)
  target_link_options(sfx_compile_options INTERFACE -fsanitize=address,undefined)
endif()

if(WIN32)
  # Windows programs: Unicode API, no DLLs beyond the system's.
  target_compile_definitions(sfx_compile_options INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0602)
  target_link_options(sfx_compile_options INTERFACE -static)
endif()
