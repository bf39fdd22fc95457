#include "web/api_response.h"

#include "common/free_text.h"
#include "localization/languages.h"
#include "localization/text_ids.h"
#include "package/setting_digests.h"
#include "platform/code_page.h"
#include "platform/md5.h"
#include "web/request.h"

namespace sfx {

TApiResponse::TApiResponse(std::string_view answer) {
  if (answer.empty()) {
    err_code_ = -1;
    err_msg_ = Text(texts::kServerUnreachable);
    return;
  }
  auto document = xml::ParseXml(answer);
  if (!document) {
    err_code_ = -1;
    err_msg_ = u"Wrong server response";
    return;
  }
  // Stored before the two lookups below, because NodeText searches document_ and gives an empty
  // text without it.
  document_ = std::move(document).value();
  err_msg_ = GetNodeText("errmsg");
  err_code_ = ParseInt(NodeText("errcode"));
}

std::string TApiResponse::NodeText(std::string_view name) const {
  if (!document_) return {};
  const auto node = document_->FindFirst(name);
  return node ? node->Text() : std::string();
}

WideString TApiResponse::GetNodeText(std::string_view name) const {
  return Utf8ToWide(NodeText(name));
}

std::unique_ptr<TConfig> TApiResponse::ToConfig() const {
  if (err_code_ != 0) return nullptr;
  auto config = std::make_unique<TConfig>();
  if (document_) AddXmlEntries(*document_, *config);
  return config;
}

std::unique_ptr<TApiResponse> ApiArchiveOpen(const TConfig& entries, ApiExchange* exchange,
                                             const HttpTransport& transport) {
  return std::make_unique<TApiResponse>(
      CallApi("arcopen2", ConfigToParams(entries), exchange, transport));
}

bool ApplyArchiveOpenAnswer(const TApiResponse& answer, TVXArchiveConfig& config) {
  // An unreachable or failing service never stops the installation.
  if (answer.ErrCode() != 0) return true;
  const std::unique_ptr<TConfig> entries = answer.ToConfig();
  if (!entries || entries->Keys().empty()) return true;

  bool passed = true;
  for (const AssocEntry& entry : entries->Keys()) {
    // The blocking entry is recognised by the MD5 of its key. With the value 1 the function
    // returns before the merge; with 0 the merge still happens and the result is false.
    if (platform::Md5Hex(entry.Key) != setting_digests::kPackageBlocked) continue;
    passed = false;
    const WideString& value = entry.Value;
    if (ParseFlag(platform::WideToAnsi(value))) return false;  // blocked: apply nothing
  }
  (void)config.Merge(*entries);
  return passed;
}

}  // namespace sfx
