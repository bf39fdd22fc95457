#include "authenticode.h"

#include <optional>

#include "der_reader.h"

namespace sfx::pack {
namespace {

using namespace std::string_view_literals;

// Object identifiers, as their content octets.
constexpr std::string_view kOidSignedData = "\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02"sv;
constexpr std::string_view kOidMessageDigest = "\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04"sv;
constexpr std::string_view kOidSpcIndirectData = "\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04"sv;
constexpr std::string_view kOidSpcPeImageData = "\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x0F"sv;
constexpr std::string_view kOidNestedSignature = "\x2B\x06\x01\x04\x01\x82\x37\x02\x04\x01"sv;

constexpr struct {
  std::string_view oid;
  DigestAlgorithm algorithm;
} kDigestOids[] = {
    {"\x2B\x0E\x03\x02\x1A"sv, DigestAlgorithm::kSha1},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x01"sv, DigestAlgorithm::kSha256},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x02"sv, DigestAlgorithm::kSha384},
    {"\x60\x86\x48\x01\x65\x03\x04\x02\x03"sv, DigestAlgorithm::kSha512},
};

// Signatures nested in signatures: dual signing needs one level; a few more are tolerated.
constexpr int kMaxNesting = 4;
constexpr size_t kMaxSignatures = 16;

Status Problem(std::string what) { return Status::Failure(std::move(what)); }

// The digest algorithm of an AlgorithmIdentifier: the identifier, then parameters (NULL or
// none) that these algorithms do not use.
Result<DigestAlgorithm> ReadDigestAlgorithm(const std::optional<DerElement>& identifier,
                                            std::string_view role) {
  if (!identifier) return Problem("has no " + std::string(role) + " digest algorithm");
  DerReader fields(identifier->content);
  const auto oid = fields.Next(der::kObjectIdentifier);
  if (!oid) return Problem("has no " + std::string(role) + " digest algorithm");
  for (const auto& known : kDigestOids) {
    if (oid->content == known.oid) return known.algorithm;
  }
  return Problem("uses the digest algorithm " + DottedOid(oid->content) + " for its " +
                 std::string(role) +
                 " digest, which verify does not know (SHA-1, SHA-256, SHA-384 or SHA-512)");
}

class SignatureReader {
 public:
  // A ContentInfo of SignedData at the start of `bytes`; its encoding's length in `length`.
  Status ReadContentInfo(std::string_view bytes, int depth, size_t* length) {
    DerReader top(bytes);
    const auto info = top.Next(der::kSequence);
    if (!info) return Problem("does not hold a PKCS #7 structure (a DER SEQUENCE)");
    if (length != nullptr) *length = info->encoding.size();
    DerReader fields(info->content);
    const auto type = fields.Next(der::kObjectIdentifier);
    if (!type || type->content != kOidSignedData) {
      return Problem("does not hold PKCS #7 signed data");
    }
    const auto wrapped = fields.Next(der::Context(0));
    DerReader content(wrapped ? wrapped->content : std::string_view());
    const auto signed_data = content.Next(der::kSequence);
    if (!signed_data) return Problem("holds PKCS #7 signed data without its content");
    return ReadSignedData(signed_data->content, depth);
  }

  std::vector<AuthenticodeSignature>& signatures() { return signatures_; }

 private:
  // SignedData: version, digest algorithms, the content signed (SpcIndirectDataContent),
  // certificates and revocation lists (optional, not read), the signer.
  Status ReadSignedData(std::string_view bytes, int depth) {
    DerReader fields(bytes);
    if (!fields.Next(der::kInteger) || !fields.Next(der::kSet)) {
      return Problem("holds PKCS #7 signed data without its version and digest algorithms");
    }
    AuthenticodeSignature signature;
    SFX_RETURN_IF_ERROR(ReadSignedContent(fields.Next(der::kSequence), signature));
    (void)fields.Next(der::Context(0));  // certificates
    (void)fields.Next(der::Context(1));  // revocation lists
    const auto signer_infos = fields.Next(der::kSet);
    DerReader signers(signer_infos ? signer_infos->content : std::string_view());
    const auto signer = signers.Next(der::kSequence);
    if (!signer || !signers.AtEnd()) {
      return Problem("does not have exactly one signer, as Authenticode requires");
    }
    if (signatures_.size() >= kMaxSignatures) return Problem("holds too many nested signatures");
    signatures_.push_back(std::move(signature));
    return ReadSigner(signer->content, signatures_.size() - 1, depth);
  }

  // The content signed: SpcIndirectDataContent, which names what is signed (a Windows program)
  // and states its digest.
  static Status ReadSignedContent(const std::optional<DerElement>& content_info,
                                  AuthenticodeSignature& signature) {
    DerReader fields(content_info ? content_info->content : std::string_view());
    const auto type = fields.Next(der::kObjectIdentifier);
    if (!type || type->content != kOidSpcIndirectData) {
      return Problem(
          "is not an Authenticode signature (its content is not SpcIndirectDataContent)");
    }
    const auto wrapped = fields.Next(der::Context(0));
    DerReader wrapper(wrapped ? wrapped->content : std::string_view());
    const auto indirect = wrapper.Next(der::kSequence);
    if (!indirect) return Problem("holds an SpcIndirectDataContent without its content");
    signature.signed_content = indirect->content;
    DerReader parts(indirect->content);
    const auto data = parts.Next(der::kSequence);
    DerReader data_fields(data ? data->content : std::string_view());
    const auto data_type = data_fields.Next(der::kObjectIdentifier);
    if (!data_type || data_type->content != kOidSpcPeImageData) {
      return Problem("does not sign a Windows program (its data is not SpcPeImageData)");
    }
    const auto digest_info = parts.Next(der::kSequence);
    DerReader digest_fields(digest_info ? digest_info->content : std::string_view());
    SFX_ASSIGN_OR_RETURN(signature.file_algorithm,
                         ReadDigestAlgorithm(digest_fields.Next(der::kSequence), "file's"));
    const auto digest = digest_fields.Next(der::kOctetString);
    const size_t size = DigestSize(signature.file_algorithm);
    if (!digest || digest->content.size() != size) {
      return Problem("does not state a " + std::string(DigestName(signature.file_algorithm)) +
                     " digest of the file (" + std::to_string(size) + " bytes)");
    }
    signature.file_digest = std::string(digest->content);
    return Status::Ok();
  }

  // SignerInfo: version, the signer's certificate, the digest algorithm, the signed attributes
  // (the message digest among them), the signature algorithm and value, and unsigned attributes
  // (where nested signatures are).
  Status ReadSigner(std::string_view bytes, size_t index, int depth) {
    DerReader fields(bytes);
    if (!fields.Next(der::kInteger) || !fields.Next()) {
      return Problem("has a signer without its version and certificate");
    }
    SFX_ASSIGN_OR_RETURN(const DigestAlgorithm algorithm,
                         ReadDigestAlgorithm(fields.Next(der::kSequence), "signer's"));
    signatures_[index].signer_algorithm = algorithm;
    const auto signed_attributes = fields.Next(der::Context(0));
    if (!signed_attributes) return Problem("has a signer without signed attributes");
    std::optional<std::string> message_digest;
    DerReader attributes(signed_attributes->content);
    while (!attributes.AtEnd()) {
      const auto attribute = attributes.Next(der::kSequence);
      if (!attribute) return Problem("has a signed attribute that is not a DER SEQUENCE");
      DerReader attribute_fields(attribute->content);
      const auto type = attribute_fields.Next(der::kObjectIdentifier);
      const auto values = attribute_fields.Next(der::kSet);
      if (!type || !values) return Problem("has a signed attribute without its type or values");
      if (type->content != kOidMessageDigest) continue;
      DerReader value(values->content);
      const auto digest = value.Next(der::kOctetString);
      if (message_digest || !digest || !value.AtEnd()) {
        return Problem("has a signer whose message digest is not one OCTET STRING");
      }
      message_digest = std::string(digest->content);
    }
    if (!message_digest) return Problem("has a signer without a message digest");
    signatures_[index].message_digest = std::move(*message_digest);
    if (!fields.Next(der::kSequence) || !fields.Next(der::kOctetString)) {
      return Problem("has a signer without its signature algorithm and value");
    }
    const auto unsigned_attributes = fields.Next(der::Context(1));
    if (!unsigned_attributes) return Status::Ok();
    DerReader unsigned_fields(unsigned_attributes->content);
    while (!unsigned_fields.AtEnd()) {
      const auto attribute = unsigned_fields.Next(der::kSequence);
      if (!attribute) return Problem("has an unsigned attribute that is not a DER SEQUENCE");
      DerReader attribute_fields(attribute->content);
      const auto type = attribute_fields.Next(der::kObjectIdentifier);
      const auto values = attribute_fields.Next(der::kSet);
      if (!type || !values) return Problem("has an unsigned attribute without its type or values");
      if (type->content != kOidNestedSignature) continue;
      if (depth >= kMaxNesting) return Problem("nests signatures too deeply");
      DerReader nested(values->content);
      while (!nested.AtEnd()) {
        const auto one = nested.Next();
        if (!one) return Problem("has a nested signature that is not DER");
        if (Status s = ReadContentInfo(one->encoding, depth + 1, nullptr); !s) {
          return Problem("has a nested signature that " + s.message());
        }
      }
    }
    return Status::Ok();
  }

  std::vector<AuthenticodeSignature> signatures_;
};

}  // namespace

Result<AuthenticodeSignatures> ReadAuthenticodeSignatures(std::string_view entry_data) {
  SignatureReader reader;
  AuthenticodeSignatures result;
  SFX_RETURN_IF_ERROR(reader.ReadContentInfo(entry_data, 0, &result.length));
  result.signatures = std::move(reader.signatures());
  return result;
}

}  // namespace sfx::pack
