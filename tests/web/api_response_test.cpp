#include "web/api_response.h"

#include <gtest/gtest.h>

#include <string>

#include "localization/text_ids.h"
#include "support/fake_http.h"
#include "web/request.h"

namespace sfx {
namespace {

TEST(ApiResponseTest, FailureTable) {
  struct Case {
    std::string answer;
    int32_t code;
    WideString message;
  };
  const Case cases[] = {
      {"", -1, texts::kServerUnreachable.Default},
      {"<response><errcode>0</errcode>", -1, u"Wrong server response"},  // root never closed
      {"plain text, no XML", -1, u"Wrong server response"},
      {"<r><errmsg>\xC3\x28</errmsg></r>", -1, u"Wrong server response"},  // invalid UTF-8
      {"<response><a>1</a></response>", 0, u""},
      {"<r><errcode> 12 </errcode><errmsg> Blocked here </errmsg></r>", 12, u"Blocked here"},
      {"<r><deep><er><errcode>7</errcode></er></deep></r>", 7, u""},  // found at any depth
      {"<r><errcode>99999999999</errcode></r>", 2147483647, u""},     // never reads as success
      {"<r><errcode>abc</errcode></r>", 0, u""},
      {"<r><errmsg>\xD0\x9E\xD0\xBA</errmsg></r>", 0, u"Ок"},
  };
  for (const auto& c : cases) {
    const TApiResponse response(c.answer);
    EXPECT_EQ(response.ErrCode(), c.code) << c.answer;
    EXPECT_EQ(response.ErrMsg(), c.message) << c.answer;
    // ToConfig() is null exactly when the code is nonzero: the row with code 12 gives no
    // configuration, while "abc", read as 0, gives one.
    EXPECT_EQ(response.ToConfig() != nullptr, c.code == 0) << c.answer;
  }
}

TEST(ApiResponseTest, RootChildrenBecomeTrimmedEntriesLaterCaseTwinsWin) {
  const TApiResponse response(
      "<?xml version='1.0'?><answer><errcode>0</errcode><Program_Name>  First </Program_Name>"
      "<other>x</other><program_name>Second</program_name><nested><n>1</n></nested></answer>");
  const auto config = response.ToConfig();
  ASSERT_NE(config, nullptr);
  // The root has five children, but the two spellings of program_name share one entry, which keeps
  // the first one's place and spelling and takes the later one's value.
  ASSERT_EQ(config->Keys().size(), 4u);
  EXPECT_EQ(config->Keys()[1].Key, "Program_Name");
  EXPECT_EQ(config->GetValue(u"program_name"), u"Second");
  EXPECT_EQ(config->GetValue(u"nested"), u"1");
  EXPECT_EQ(response.GetNodeText("n"), u"1");
  EXPECT_EQ(response.GetNodeText("missing"), u"");
}

class ArchiveOpenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(config_.LoadText("program_name=Tool\r\narchive_id=5")); }

  bool Check() {
    const auto response = ApiArchiveOpen(*config_.Values(), nullptr,
                                         [this](const platform::HttpPostRequest& request) {
                                           bodies_.push_back(request.body);
                                           return fixtures::FakeHttpAnswer(answer_);
                                         });
    return ApplyArchiveOpenAnswer(*response, config_);
  }

  TVXArchiveConfig config_;
  std::optional<std::string> answer_;
  std::vector<std::string> bodies_;
};

TEST_F(ArchiveOpenTest, SendsEveryConfigurationEntryAndNothingElse) {
  answer_ = "<r/>";
  EXPECT_TRUE(Check());
  ASSERT_EQ(bodies_.size(), 1u);
  // Searching back from position 0 matches only at the start of the body. This fixes the
  // parameters and their order up to sign, whose value is left open.
  EXPECT_EQ(bodies_[0].rfind("archive_id=5&m=arcopen2&program_name=Tool&v=2&version=25&sign=", 0),
            0u)
      << bodies_[0];
}

TEST_F(ArchiveOpenTest, OutcomesOfTheCheck) {
  struct Case {
    std::optional<std::string> answer;
    bool passes;
    WideString program_name;
  };
  // Order inside an answer matters: with package_blocked first the name stays Tool, with
  // program_name first it becomes X, though both fail. The value 0 fails like 1.
  const Case cases[] = {
      {std::nullopt, true, u"Tool"},  // service unreachable
      {"<r><errcode>5</errcode><package_blocked>1</package_blocked><program_name>X</program_name></"
       "r>",
       true, u"Tool"},  // error answer: nothing applied
      {"<r><program_name>Server name</program_name></r>", true, u"Server name"},
      {"<r><package_blocked>1</package_blocked><program_name>X</program_name></r>", false, u"Tool"},
      {"<r><program_name>X</program_name><package_blocked>0</package_blocked></r>", false, u"X"},
      {"<r><Package_Blocked>1</Package_Blocked><program_name>Y</program_name></r>", true, u"Y"},
      {"<r>text only</r>", true, u"Tool"},
      {"<r><unclosed>", true, u"Tool"},
  };
  for (const auto& c : cases) {
    TVXArchiveConfig fresh;
    ASSERT_TRUE(fresh.LoadText("program_name=Tool\r\narchive_id=5"));
    // Without a new configuration, "Server name" from one row would still be there when the next
    // row expects Tool.
    config_ = std::move(fresh);
    answer_ = c.answer;
    EXPECT_EQ(Check(), c.passes) << c.answer.value_or("(none)");
    EXPECT_EQ(config_.Settings()->ProgramName, c.program_name) << c.answer.value_or("(none)");
  }
}

}  // namespace
}  // namespace sfx
