// Fuzz target of the web service's answers: parsing, the failure table, and applying an
// archive-open answer to a configuration.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/api_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const sfx::TApiResponse response(answer);
  if (answer.empty() && response.ErrCode() != -1) std::abort();
  if ((response.ToConfig() != nullptr) != (response.ErrCode() == 0)) std::abort();
  (void)response.GetNodeText("errcode");

  sfx::TVXArchiveConfig config;
  if (!config.LoadText("program_name=Tool\r\narchive_id=5")) std::abort();
  const bool passed = sfx::ApplyArchiveOpenAnswer(response, config);
  // An error answer passes and changes nothing.
  if (response.ErrCode() != 0 && (!passed || config.Values()->Keys().size() != 2)) std::abort();
  return 0;
}
