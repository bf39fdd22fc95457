#include "web/request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/site_links.h"
#include "platform/md5.h"
#include "sfx/build_settings.h"
#include "support/fake_http.h"
#include "support/status_matchers.h"

namespace sfx {
namespace {

// A signing key of printable characters '"' (34) to 'a' (97): seed 0, step 1.
const std::string kTestKey = BuildSignKey(0, 1, 94, 33);

TEST(UrlEncodeTest, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b", "a+b"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"+", "%2B"},
      {"\xD0\x9F", "%D0%9F"},  // Cyrillic Pe in UTF-8
      {"", ""},
      {"a=b&c", "a%3Db%26c"},
      {std::string("\x00\xff", 2), "%00%FF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UrlEncode(in), out) << in;
}

TEST(BodyEncodeTest, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"+", "%2B"},         {"%D0%9F", "%25D0%259F"}, {".", "%2E"},
      {"-_~", "%2D%5F%7E"}, {"a b", "a+b"},           {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(BodyEncode(in), out) << in;
}

TEST(SignKeyTest, BuiltFromTheFourIntegers) {
  EXPECT_EQ(kTestKey, "\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`a");
  // The running number wraps at the modulus: 93 + 1 -> 0 -> '!'.
  EXPECT_EQ(BuildSignKey(92, 1, 94, 33).substr(0, 3), "~!\"");
  // Large seeds and steps do not overflow.
  EXPECT_EQ(BuildSignKey(0xFFFFFFFFu, 0xFFFFFFFFu, 94, 33).size(), 64u);
}

TEST(SignRequestTest, SortsByBytesThenHashesWithTheKey) {
  ParamList common = {"v=2", "version=25", "m=arcopen2"};
  EXPECT_EQ(SignRequestWithKey(common, kTestKey), "AA8619A08C12179073D352A520D8884E");
  EXPECT_EQ(common, (ParamList{"m=arcopen2", "v=2", "version=25"}));

  ParamList mixed = {"ab=x", "a=1", "ab1=x", "A=1"};
  EXPECT_EQ(SignRequestWithKey(mixed, kTestKey), "D2CBF8CA544CFE266021F8C8DCD5D489");
  // Capital before small letter; a digit (49) before "=" (61).
  EXPECT_EQ(mixed, (ParamList{"A=1", "a=1", "ab1=x", "ab=x"}));

  ParamList high = {"n=\xC3\xA9", "n=z", "n"};  // bytes above 127 sort last; a prefix first
  (void)SignRequestWithKey(high, kTestKey);
  EXPECT_EQ(high, (ParamList{"n", "n=z", "n=\xC3\xA9"}));

  // Many lines in no particular order, some of them equal, end in byte order all the same.
  ParamList many;
  for (int i = 0; i < 40; ++i) many.push_back("k" + std::to_string(i * 17 % 23) + "=x");
  ParamList expected = many;
  std::sort(expected.begin(), expected.end());
  (void)SignRequestWithKey(many, kTestKey);
  EXPECT_EQ(many, expected);
}

TEST(ComposeBodyTest, EncodesValuesOnceMoreAndEndsWithAmpersand) {
  EXPECT_EQ(ComposeBody({"program_name=My%20App+1", "empty=", "m=arcopen2", "sign=ABC"}),
            "program_name=My%2520App%2B1&empty=&m=arcopen2&sign=ABC&");
  EXPECT_EQ(ComposeBody({}), "");
}

// Decodes a form body once, the way a server reads it.
ParamList DecodeBody(const std::string& body) {
  ParamList lines;
  size_t start = 0;
  while (start < body.size()) {
    const size_t end = body.find('&', start);
    const std::string piece = body.substr(start, end - start);
    std::string line;
    for (size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == '+') {
        line.push_back(' ');
      } else if (piece[i] == '%' && i + 2 < piece.size()) {
        line.push_back(static_cast<char>(std::stoi(piece.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        line.push_back(piece[i]);
      }
    }
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class CallApiTest : public ::testing::Test {
 protected:
  std::vector<platform::HttpPostRequest> requests_;
  std::optional<std::string> answer_ = std::string("<r/>");
  const HttpTransport transport_ = [this](const platform::HttpPostRequest& request) {
    requests_.push_back(request);
    return fixtures::FakeHttpAnswer(answer_);
  };
};

TEST_F(CallApiTest, SendsCallerLinesCommonLinesAndSignatureLast) {
  TConfig config;
  config.SetValue(u"program_name", u"Мой App+");
  config.SetValue(u"v", u"9");  // a caller's entry named like a common one is sent as well
  const ParamList params = ConfigToParams(config);
  EXPECT_EQ(params, (ParamList{"program_name=%D0%9C%D0%BE%D0%B9+App%2B", "v=9"}));

  EXPECT_EQ(CallApi("arcopen2", params, nullptr, transport_), "<r/>");
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].url, SiteLink(SiteLinkKind::ApiEndpoint));
  EXPECT_EQ(params.size(), 2u);  // the caller's list is left alone

  const std::string& body = requests_[0].body;
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), '&');
  ParamList sent = DecodeBody(body.substr(0, body.size() - 1));
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent.back().substr(0, 5), "sign=");
  const std::string sign = sent.back().substr(5);
  sent.pop_back();
  // Decoding the body once gives back exactly the signed lines, in signing order.
  EXPECT_EQ(sent, (ParamList{"m=arcopen2", "program_name=%D0%9C%D0%BE%D0%B9+App%2B", "v=2", "v=9",
                             "version=25"}));
  EXPECT_EQ(sign, SignRequest(sent));
  EXPECT_EQ(sign.size(), 32u);
}

TEST_F(CallApiTest, ExchangeRecordHoldsTheSignedLinesButNeitherKeyNorSignature) {
  const ParamList params = {"archive_id=7"};
  ApiExchange exchange;
  EXPECT_EQ(CallApi("arcopen2", params, &exchange, transport_), "<r/>");
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(exchange.Url, requests_[0].url);
  EXPECT_EQ(exchange.Lines, (ParamList{"archive_id=7", "m=arcopen2", "v=2", "version=25"}));
  ASSERT_THAT(exchange.Answer, IsOk());
  EXPECT_EQ(*exchange.Answer, "<r/>");
  EXPECT_TRUE(exchange.Proxy.empty());

  const ParamList sent = DecodeBody(requests_[0].body.substr(0, requests_[0].body.size() - 1));
  const std::string sign = sent.back().substr(5);
  const std::string key = BuildSignKey(build_settings::kSignSeed, build_settings::kSignStep,
                                       build_settings::kSignModulus, build_settings::kSignOffset);
  for (const std::string& line : exchange.Lines) {
    EXPECT_EQ(line.find(sign), std::string::npos) << line;
    EXPECT_EQ(line.find(key), std::string::npos) << line;
  }

  answer_ = std::nullopt;  // no answer is told apart from an empty one
  EXPECT_EQ(CallApi("arcopen2", params, &exchange, transport_), "");
  // and says why.
  EXPECT_THAT(exchange.Answer, StatusIs(StatusCode::kFailed, fixtures::kUnreachableService));
}

TEST_F(CallApiTest, FailedExchangeGivesEmptyAnswerAndEmptyMethodSendsNothing) {
  EXPECT_EQ(CallApi("", {}, nullptr, transport_), "");
  EXPECT_TRUE(requests_.empty());
  answer_ = std::nullopt;
  EXPECT_EQ(CallApi("arcopen2", {}, nullptr, transport_), "");
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(DecodeBody(requests_[0].body).size(), 4u);  // the three common lines and sign
}

}  // namespace
}  // namespace sfx
