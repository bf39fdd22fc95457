// Answers of the publisher's web service, and the archive-open call made at the package check.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "package/archive_config.h"
#include "package/assoc_array.h"
#include "web/request.h"
#include "xml/xml_document.h"

namespace sfx {

// The parsed answer. ErrCode: 0 success, -1 no answer or an answer the XML reader cannot parse,
// anything else an error the service reports. Never fails to construct.
class TApiResponse {
 public:
  explicit TApiResponse(std::string_view answer);

  int32_t ErrCode() const { return err_code_; }
  const WideString& ErrMsg() const { return err_msg_; }
  // The parsed document; null when the answer was empty or not readable.
  const xml::XmlDocument* Document() const { return document_ ? &*document_ : nullptr; }

  // The text content of the first element named `name` anywhere in the document; empty when
  // there is none.
  WideString GetNodeText(std::string_view name) const;
  // The answer's entries (each child node of the root: name -> text), or null when ErrCode is
  // not 0.
  std::unique_ptr<TConfig> ToConfig() const;

 private:
  // The same in UTF-8.
  std::string NodeText(std::string_view name) const;

  int32_t err_code_ = 0;
  WideString err_msg_;
  std::optional<xml::XmlDocument> document_;
};

// Sends every entry of `entries` with the method "arcopen2" through `transport` and parses the
// answer. `exchange` (may be null) receives what was sent and answered (see CallApi).
std::unique_ptr<TApiResponse> ApiArchiveOpen(const TConfig& entries,
                                             ApiExchange* exchange = nullptr,
                                             const HttpTransport& transport = {});

// Applies an archive-open answer to the configuration as the package check does: an error
// answer (ErrCode not 0) passes and changes nothing; an answer holding the blocked entry fails,
// and when that entry's value is not 0 nothing of it is applied; otherwise every entry of the
// answer is merged into `config`. True when the package may be installed.
bool ApplyArchiveOpenAnswer(const TApiResponse& answer, TVXArchiveConfig& config);

}  // namespace sfx
