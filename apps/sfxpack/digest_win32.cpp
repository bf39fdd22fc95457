/*
 * Computes digests through CNG, reached by function pointers resolved at run time. The first call
 * of GetCng loads the library and opens a provider for each algorithm; StartDigest creates a hash
 * handle from the matching provider, and CngDigest feeds, finishes and destroys that handle
 * through the same table. A missing library, function or provider ends up as a null provider,
 * which StartDigest turns into a failure.
 */
#include <windows.h>

#include <bcrypt.h>

#include <iterator>
#include <memory>
#include <string>

#include "digest.h"
#include "platform/win32/system_library.h"

namespace sfx::pack {
namespace {

const wchar_t* AlgorithmId(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1: return BCRYPT_SHA1_ALGORITHM;
    case DigestAlgorithm::kSha256: return BCRYPT_SHA256_ALGORITHM;
    case DigestAlgorithm::kSha384: return BCRYPT_SHA384_ALGORITHM;
    case DigestAlgorithm::kSha512: return BCRYPT_SHA512_ALGORITHM;
  }
  return nullptr;
}

constexpr DigestAlgorithm kAlgorithms[] = {DigestAlgorithm::kSha1, DigestAlgorithm::kSha256,
                                           DigestAlgorithm::kSha384, DigestAlgorithm::kSha512};

// bcrypt.dll is not in the import table: it is loaded from System32 only, as the stub loads it,
// never from the folder sfxpack was started from. The providers live until the process ends.
struct Cng {
  decltype(&BCryptCreateHash) create = nullptr;
  decltype(&BCryptHashData) hash = nullptr;
  decltype(&BCryptFinishHash) finish = nullptr;
  decltype(&BCryptDestroyHash) destroy = nullptr;
  // The index is the enum's value, so kAlgorithms has to list every enumerator: kSha384 is slot 2
  // of 4.
  BCRYPT_ALG_HANDLE providers[std::size(kAlgorithms)] = {};  // by DigestAlgorithm; null: none

  Cng() {
    HMODULE dll = platform::LoadSystemLibrary(L"bcrypt.dll");
    if (dll == nullptr) return;
    const auto open =
        platform::Proc<decltype(&BCryptOpenAlgorithmProvider)>(dll, "BCryptOpenAlgorithmProvider");
    create = platform::Proc<decltype(create)>(dll, "BCryptCreateHash");
    hash = platform::Proc<decltype(hash)>(dll, "BCryptHashData");
    finish = platform::Proc<decltype(finish)>(dll, "BCryptFinishHash");
    destroy = platform::Proc<decltype(destroy)>(dll, "BCryptDestroyHash");
    // Providers are opened only once all five functions are found. A non-null provider therefore
    // implies that the other four pointers can be called, which is why no caller tests them.
    if (!open || !create || !hash || !finish || !destroy) return;
    for (const DigestAlgorithm algorithm : kAlgorithms) {
      BCRYPT_ALG_HANDLE& provider = providers[static_cast<size_t>(algorithm)];
      // An algorithm the system refuses leaves only its own slot null; the others stay usable.
      if (open(&provider, AlgorithmId(algorithm), nullptr, 0) != 0) provider = nullptr;
    }
  }
};

const Cng& GetCng() {
  static const Cng cng;  // thread-safe initialisation
  return cng;
}

Status Failed(DigestAlgorithm algorithm) {
  return Status::Failure("the system's cryptography (CNG) cannot compute the " +
                         std::string(DigestName(algorithm)) + " digest");
}

class CngDigest final : public Digest {
 public:
  CngDigest(DigestAlgorithm algorithm, BCRYPT_HASH_HANDLE handle)
      : algorithm_(algorithm), handle_(handle) {}
  // The object owns handle_; a copy would destroy the same handle a second time.
  CngDigest(const CngDigest&) = delete;
  CngDigest& operator=(const CngDigest&) = delete;
  ~CngDigest() override { GetCng().destroy(handle_); }

  Status Update(std::string_view bytes) override {
    const auto* data = reinterpret_cast<const UCHAR*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
      // BCryptHashData takes a 32-bit length, so long input goes in parts of at most 1 GiB: 2.5
      // GiB is hashed as 1, 1 and 0.5. Empty input makes no call and succeeds.
      const ULONG part = static_cast<ULONG>(left > 0x40000000 ? 0x40000000 : left);
      if (GetCng().hash(handle_, const_cast<PUCHAR>(data), part, 0) != 0) {
        return Failed(algorithm_);
      }
      data += part;
      left -= part;
    }
    return Status::Ok();
  }

  Result<std::string> Finish() override {
    // BCryptFinishHash wants a buffer of exactly the digest's length, so the string is sized
    // beforehand.
    std::string digest(DigestSize(algorithm_), '\0');
    if (GetCng().finish(handle_, reinterpret_cast<PUCHAR>(digest.data()),
                        static_cast<ULONG>(digest.size()), 0) != 0) {
      return Failed(algorithm_);
    }
    return digest;
  }

 private:
  DigestAlgorithm algorithm_;
  BCRYPT_HASH_HANDLE handle_;
};

}  // namespace

Result<std::unique_ptr<Digest>> StartDigest(DigestAlgorithm algorithm) {
  const Cng& cng = GetCng();
  BCRYPT_ALG_HANDLE provider = cng.providers[static_cast<size_t>(algorithm)];
  BCRYPT_HASH_HANDLE handle = nullptr;
  if (provider == nullptr || cng.create(provider, &handle, nullptr, 0, nullptr, 0, 0) != 0) {
    return Failed(algorithm);
  }
  return std::unique_ptr<Digest>(new CngDigest(algorithm, handle));
}

}  // namespace sfx::pack
