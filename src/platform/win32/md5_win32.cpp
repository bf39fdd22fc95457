/*
 * Computes the MD5 digest of a byte string through the system's CNG library and returns it as
 * upper-case hexadecimal text. The first call loads the library, its functions and one algorithm
 * provider, which later calls share; each call makes its own hash object. A failure at any stage
 * gives an empty string, never a partial digest.
 */
#include <windows.h>

#include <bcrypt.h>

#include <memory>

#include "platform/md5.h"
#include "platform/win32/system_library.h"

namespace sfx::platform {
namespace {

// bcrypt.dll is not in the import table: it is loaded from System32 only, never from the
// folder the setup program was started from.
struct Cng {
  decltype(&BCryptOpenAlgorithmProvider) open = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) close = nullptr;
  decltype(&BCryptCreateHash) create = nullptr;
  decltype(&BCryptHashData) hash = nullptr;
  decltype(&BCryptFinishHash) finish = nullptr;
  decltype(&BCryptDestroyHash) destroy = nullptr;
  // Stays null unless the library, its six functions and the provider were all obtained, so Md5Hex
  // tests only this before calling through the pointers.
  BCRYPT_ALG_HANDLE md5 = nullptr;

  Cng() {
    HMODULE dll = LoadSystemLibrary(L"bcrypt.dll");
    if (dll == nullptr) return;
    open = Proc<decltype(open)>(dll, "BCryptOpenAlgorithmProvider");
    close = Proc<decltype(close)>(dll, "BCryptCloseAlgorithmProvider");
    create = Proc<decltype(create)>(dll, "BCryptCreateHash");
    hash = Proc<decltype(hash)>(dll, "BCryptHashData");
    finish = Proc<decltype(finish)>(dll, "BCryptFinishHash");
    destroy = Proc<decltype(destroy)>(dll, "BCryptDestroyHash");
    if (!open || !close || !create || !hash || !finish || !destroy) return;
    if (open(&md5, BCRYPT_MD5_ALGORITHM, nullptr, 0) != 0) md5 = nullptr;
  }
  // The provider lives until the process ends; closing it at exit would race other threads.
};

const Cng& GetCng() {
  static const Cng cng;  // thread-safe initialisation
  return cng;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
  const Cng& cng = GetCng();
  if (cng.md5 == nullptr) return {};
  BCRYPT_HASH_HANDLE handle = nullptr;
  if (cng.create(cng.md5, &handle, nullptr, 0, nullptr, 0, 0) != 0) return {};
  const auto destroy = [&cng](BCRYPT_HASH_HANDLE h) { cng.destroy(h); };
  // From here on every return destroys the hash object, the failing ones included.
  std::unique_ptr<void, decltype(destroy)> owner(handle, destroy);

  const auto* data = reinterpret_cast<const UCHAR*>(bytes.data());
  size_t left = bytes.size();
  // A length is a 32-bit ULONG, so large input goes in pieces: 0x50000000 bytes become 0x40000000,
  // then 0x10000000. Empty input still makes one pass, with length 0.
  do {
    const ULONG part = static_cast<ULONG>(left > 0x40000000 ? 0x40000000 : left);
    if (cng.hash(handle, const_cast<PUCHAR>(data), part, 0) != 0) return {};
    data += part;
    left -= part;
  } while (left > 0);

  UCHAR digest[16];
  if (cng.finish(handle, digest, sizeof digest, 0) != 0) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (const UCHAR byte : digest) {
    // High half first: 0x3F gives "3F", and 16 bytes give 32 characters.
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

}  // namespace sfx::platform
