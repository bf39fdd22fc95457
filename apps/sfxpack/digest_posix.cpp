/*
 * Computes digests with OpenSSL's EVP interface. StartDigest turns the algorithm into an EVP
 * method, initialises a context with it and hands that context to an OpensslDigest, whose Update
 * and Finish then work on it. A failing OpenSSL call comes back as a failure that names the
 * algorithm.
 */
#include <openssl/evp.h>

#include "digest.h"

namespace sfx::pack {
namespace {

struct ContextFreer {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class OpensslDigest final : public Digest {
 public:
  OpensslDigest(DigestAlgorithm algorithm, EVP_MD_CTX* context)
      : algorithm_(algorithm), context_(context) {}

  Status Update(std::string_view bytes) override {
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) return Failed();
    return Status::Ok();
  }

  Result<std::string> Finish() override {
    // EVP_MAX_MD_SIZE has room for the longest digest OpenSSL gives; length then says how much was
    // written, 32 bytes for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return Failed();
    return std::string(reinterpret_cast<const char*>(digest), length);
  }

 private:
  Status Failed() const {
    return Status::Failure("OpenSSL cannot compute the " + std::string(DigestName(algorithm_)) +
                           " digest");
  }

  DigestAlgorithm algorithm_;
  std::unique_ptr<EVP_MD_CTX, ContextFreer> context_;
};

const EVP_MD* Method(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1: return EVP_sha1();
    case DigestAlgorithm::kSha256: return EVP_sha256();
    case DigestAlgorithm::kSha384: return EVP_sha384();
    case DigestAlgorithm::kSha512: return EVP_sha512();
  }
  return nullptr;
}

}  // namespace

Result<std::unique_ptr<Digest>> StartDigest(DigestAlgorithm algorithm) {
  std::unique_ptr<EVP_MD_CTX, ContextFreer> context(EVP_MD_CTX_new());
  const EVP_MD* method = Method(algorithm);
  if (!context || method == nullptr || EVP_DigestInit_ex(context.get(), method, nullptr) != 1) {
    return Status::Failure("OpenSSL cannot compute the " + std::string(DigestName(algorithm)) +
                           " digest");
  }
  // release() passes the context to the new object, which frees it from here on; on the failure
  // path above, the local unique_ptr frees it.
  return std::unique_ptr<Digest>(new OpensslDigest(algorithm, context.release()));
}

}  // namespace sfx::pack
