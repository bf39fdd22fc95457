# Publisher settings. Each is a cache variable so that a publisher sets it on the cmake command
# line (-DSFX_RESOURCE_KEY=0x5C) without editing code. The stub and sfxpack of one build share
# them; packages and resources made with other values do not read back.

set(SFX_SCRAMBLE_SEED "0x3A7F" CACHE STRING "Start value of the text unscrambler's running key (16-bit)")
set(SFX_SCRAMBLE_MULTIPLIER "0x5D6B" CACHE STRING "Multiplier of the text unscrambler (16-bit)")
set(SFX_SCRAMBLE_ADDEND "0x2F19" CACHE STRING "Addend of the text unscrambler (16-bit)")
set(SFX_RESOURCE_KEY "0xA7" CACHE STRING "One-byte key of scrambled program resources")
set(SFX_SIGN_SEED "0x1F2E3D4C" CACHE STRING "Seed of the request signing key")
set(SFX_SIGN_STEP "0x2D" CACHE STRING "Step of the request signing key")
set(SFX_SIGN_MODULUS "94" CACHE STRING "Modulus of the request signing key")
set(SFX_SIGN_OFFSET "33" CACHE STRING "Offset of the request signing key")
set(SFX_DEFAULT_HOST "sfxkit.example" CACHE STRING "Site host of the default address set")
set(SFX_ALT_HOST "sfxkit-mirror.example" CACHE STRING "Site host of the alternative address set")
set(SFX_COMPLAINT_ADDRESS "http://sfxkit.example/complaint.php?id=" CACHE STRING
    "Complaint page address; the archive number is appended to it")

# Reads a decimal or 0x-prefixed integer setting into <out>, failing the configure step when it
# is not a number or lies outside [0, max].
function(sfx_integer_setting name max out)
  set(text "${${name}}")
  if(text MATCHES "^0[xX]([0-9a-fA-F]+)$")
    math(EXPR value "0x${CMAKE_MATCH_1}")
  elseif(text MATCHES "^[0-9]+$")
    math(EXPR value "${text}")
  else()
    message(FATAL_ERROR "${name} must be a decimal or 0x-prefixed hexadecimal integer, not '${text}'")
  endif()
  if(value GREATER ${max})
    message(FATAL_ERROR "${name} is ${text}; it must not exceed ${max}")
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

sfx_integer_setting(SFX_SCRAMBLE_SEED 65535 SFX_SCRAMBLE_SEED_VALUE)
sfx_integer_setting(SFX_SCRAMBLE_MULTIPLIER 65535 SFX_SCRAMBLE_MULTIPLIER_VALUE)
sfx_integer_setting(SFX_SCRAMBLE_ADDEND 65535 SFX_SCRAMBLE_ADDEND_VALUE)
sfx_integer_setting(SFX_RESOURCE_KEY 255 SFX_RESOURCE_KEY_VALUE)
sfx_integer_setting(SFX_SIGN_SEED 4294967295 SFX_SIGN_SEED_VALUE)
sfx_integer_setting(SFX_SIGN_STEP 4294967295 SFX_SIGN_STEP_VALUE)
sfx_integer_setting(SFX_SIGN_MODULUS 4294967295 SFX_SIGN_MODULUS_VALUE)
sfx_integer_setting(SFX_SIGN_OFFSET 4294967295 SFX_SIGN_OFFSET_VALUE)
if(SFX_SIGN_MODULUS_VALUE EQUAL 0)
  message(FATAL_ERROR "SFX_SIGN_MODULUS must not be 0")
endif()
# Every character of the signing key is (running mod modulus) + offset: it must be printable.
math(EXPR sign_highest "${SFX_SIGN_MODULUS_VALUE} - 1 + ${SFX_SIGN_OFFSET_VALUE}")
if(SFX_SIGN_OFFSET_VALUE LESS 32 OR sign_highest GREATER 126)
  message(FATAL_ERROR "SFX_SIGN_OFFSET and SFX_SIGN_MODULUS must keep the signing key's characters "
                      "printable: offset >= 32 and modulus - 1 + offset <= 126")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/scramble_text.cmake)

# Hosts are bare names: the links put "http://api." in front and "/" behind.
foreach(host_setting SFX_DEFAULT_HOST SFX_ALT_HOST)
  if(NOT ${host_setting} MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "${host_setting} must be a bare host name (no scheme, no slash), not '${${host_setting}}'")
  endif()
endforeach()
if(SFX_COMPLAINT_ADDRESS STREQUAL "")
  message(FATAL_ERROR "SFX_COMPLAINT_ADDRESS must not be empty")
endif()
# Kept scrambled in the binary; the stub unscrambles them each time it builds a link.
sfx_scramble_text(SFX_DEFAULT_HOST_SCRAMBLED "${SFX_DEFAULT_HOST}")
sfx_scramble_text(SFX_ALT_HOST_SCRAMBLED "${SFX_ALT_HOST}")
sfx_scramble_text(SFX_COMPLAINT_ADDRESS_SCRAMBLED "${SFX_COMPLAINT_ADDRESS}")

# Whether zip entries of methods 14 (LZMA) and 95 (xz) are decoded (zip/lzma_entry_decoder.h).
# Off by default in the Windows build: with them the stub grows by about 33 KiB, past its
# budget, until the budget for the LZMA decoder is settled.
if(WIN32)
  set(sfx_zip_lzma_default OFF)
else()
  set(sfx_zip_lzma_default ON)
endif()
option(SFX_ZIP_LZMA "Decode zip entries of methods 14 (LZMA) and 95 (xz)" ${sfx_zip_lzma_default})
if(SFX_ZIP_LZMA)
  set(SFX_ZIP_LZMA_VALUE true)
else()
  set(SFX_ZIP_LZMA_VALUE false)
endif()

# Whether the build has a whole-buffer inflater (common/whole_inflate.h).
if(SFX_LIBDEFLATE)
  set(SFX_WHOLE_INFLATE_VALUE true)
else()
  set(SFX_WHOLE_INFLATE_VALUE false)
endif()

set(SFX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${SFX_GENERATED_DIR}/sfx/build_settings.h @ONLY)
