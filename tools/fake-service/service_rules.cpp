/*
 * Turns a script file into rules and picks the rule that answers a request. LoadRules splits the
 * text into lines and words and hands each word to ApplyWord, which sets one field of that line's
 * rule. Loading is all or nothing: the first bad word ends it with an error and no rules.
 * MatchRule returns a reference into the caller's vector or to a static rule, so the vector must
 * outlive the use of the result.
 */
#include "service_rules.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace fake_service {
namespace {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  // For an empty file this adds nothing and sets failbit on `text`; `out` still becomes empty and
  // the result is true.
  text << file.rdbuf();
  out = text.str();
  return true;
}

// The whole text must be a number: "-5" passes, while "", "+5" and "12x" fail.
bool ReadInt(std::string_view text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Keeps the slash so that a file name can be appended directly: "a/b.txt" gives "a/", and "b.txt"
// gives "".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ApplyWord(Rule& rule, std::string_view key, std::string_view value, const std::string& folder,
               std::string& error) {
  bool flag_ok = true;
  // Any nonzero integer means true. A value such as "yes" clears flag_ok, which is reported after
  // the key chain.
  const auto flag = [&] {
    int number = 0;
    flag_ok = ReadInt(value, number);
    return number != 0;
  };
  if (key == "method") {
    rule.method = std::string(value);
  } else if (key == "bad_signature") {
    rule.bad_signature = flag();
  } else if (key == "status") {
    flag_ok = ReadInt(value, rule.status);
  } else if (key == "delay_ms") {
    flag_ok = ReadInt(value, rule.delay_ms);
  } else if (key == "huge_mb") {
    flag_ok = ReadInt(value, rule.huge_mb);
  } else if (key == "truncate") {
    rule.truncate = flag();
  } else if (key == "never_end") {
    rule.never_end = flag();
  } else if (key == "body") {
    rule.body = std::string(value);
  } else if (key == "body_file") {
    // substr also accepts an empty value, where reading value[0] would be out of bounds.
    const std::string path =
        value.substr(0, 1) == "/" ? std::string(value) : folder + std::string(value);
    if (!ReadFile(path, rule.body)) {
      error = "cannot read body file " + path;
      return false;
    }
  } else if (key == "drip") {
    if (value != "headers" && value != "body" && value != "endless") {
      error = "drip must be headers, body or endless, not '" + std::string(value) + "'";
      return false;
    }
    rule.drip = std::string(value);
  } else if (key == "drip_ms") {
    flag_ok = ReadInt(value, rule.drip_ms);
  } else if (key == "drip_max_seconds") {
    flag_ok = ReadInt(value, rule.drip_max_seconds);
  } else if (key == "content_type") {
    rule.content_type = std::string(value);
  } else if (key == "proxy_auth") {
    rule.proxy_auth = std::string(value);
  } else if (key == "redirect") {
    rule.redirect = std::string(value);
  } else {
    error = "unknown key '" + std::string(key) + "'";
    return false;
  }
  if (!flag_ok)
    error = "'" + std::string(key) + "' needs an integer, not '" + std::string(value) + "'";
  return flag_ok;
}

}  // namespace

std::optional<std::vector<Rule>> LoadRules(const std::string& path, std::string& error) {
  std::string text;
  if (!ReadFile(path, text)) {
    error = path + ": cannot read the script";
    return std::nullopt;
  }
  std::vector<Rule> rules;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::string word;
    Rule rule;
    bool any = false;
    while (words >> word) {
      if (word[0] == '#') break;
      // The first "=" splits the word, so "body=a=b" gives the value "a=b".
      const size_t equals = word.find('=');
      std::string word_error = "a word must read key=value";
      if (equals == std::string::npos ||
          !ApplyWord(rule, std::string_view(word).substr(0, equals),
                     std::string_view(word).substr(equals + 1), FolderOf(path), word_error)) {
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, leaving the loop.
        error = path + ":" + std::to_string(number) + ": " + word_error;
        return std::nullopt;
      }
      any = true;
    }
    // A blank or comment-only line must add nothing, since a Rule without a method would act as a
    // default rule.
    if (any) rules.push_back(std::move(rule));
  }
  return rules;
}

const Rule& MatchRule(const std::vector<Rule>& rules, bool signature_good,
                      std::string_view method) {
  static const Rule kRefusal = [] {
    Rule rule;
    rule.body = "<response><errcode>403</errcode><errmsg>bad signature</errmsg></response>";
    return rule;
  }();
  static const Rule kSuccess = [] {
    Rule rule;
    rule.body = "<response><errcode>0</errcode></response>";
    return rule;
  }();
  if (!signature_good) {
    for (const Rule& rule : rules) {
      if (rule.bad_signature) return rule;
    }
    return kRefusal;
  }
  // Two passes let a method rule win even when a default rule stands above it in the script.
  for (const Rule& rule : rules) {
    // "method=" sets an empty method, which matches an empty `method` argument; it does not make a
    // default rule.
    if (!rule.bad_signature && rule.method && *rule.method == method) return rule;
  }
  for (const Rule& rule : rules) {
    if (!rule.bad_signature && !rule.method) return rule;
  }
  return kSuccess;
}

}  // namespace fake_service
