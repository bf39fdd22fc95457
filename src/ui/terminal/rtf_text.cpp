/*
 * Turns RTF into text in one pass over the bytes, without building a tree. Read dispatches on each
 * byte and keeps a stack of group states, while ControlSymbol and ControlWord interpret what
 * follows a backslash. Text bytes that need the code page wait in a run; FlushBytes must decode
 * that run before other text is appended or the code page changes, or characters would come out of
 * order or wrongly decoded.
 */
#include "ui/terminal/rtf_text.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text_encoding.h"

namespace sfx::terminal {
namespace {

// Destinations whose text is never shown.
constexpr std::string_view kSkippedDestinations[] = {
    "fonttbl",      "colortbl",
    "stylesheet",   "info",
    "pict",         "object",
    "header",       "headerl",
    "headerr",      "headerf",
    "footer",       "footerl",
    "footerr",      "footerf",
    "footnote",     "fldinst",
    "listtable",    "listoverridetable",
    "rsidtbl",      "generator",
    "themedata",    "colorschememapping",
    "latentstyles", "datastore",
    "xmlnstbl",     "filetbl",
    "revtbl",       "pntxta",
    "pntxtb",       "bkmkstart",
    "bkmkend",      "nonshppict",
    "shpinst",      "private",
    "pgdsctbl",     "mmathPr",
    "listtext",
};

// State that a closing brace restores to what the enclosing group had.
struct RtfGroup {
  bool skip = false;
  int uc = 1;  // characters that stand in for each \uN
};

// Good for a single Read, which leaves the position at the end. It holds only a view, so the
// caller's buffer must outlive it.
class RtfReader {
 public:
  explicit RtfReader(std::string_view rtf) : rtf_(rtf) {}

  WideString Read() {
    groups_.push_back(RtfGroup{});
    while (pos_ < rtf_.size()) {
      const char c = rtf_[pos_];
      if (c == '{') {
        FlushBytes();
        // The new group starts as a copy of its parent, so everything nested in a skipped group is
        // skipped too.
        groups_.push_back(groups_.back());
        ++pos_;
      } else if (c == '}') {
        FlushBytes();
        // The bottom entry is never popped, so groups_.back() stays valid after a surplus closing
        // brace.
        if (groups_.size() > 1) groups_.pop_back();
        ++pos_;
      } else if (c == '\\') {
        ControlSymbol();
      } else if (c == '\r' || c == '\n') {
        // The run is not flushed here, so a double-byte character may continue on the next source
        // line.
        ++pos_;  // line breaks in the source are not text
      } else {
        ++pos_;
        Byte(static_cast<unsigned char>(c));
      }
    }
    FlushBytes();
    return text_;
  }

 private:
  bool Skipping() const { return groups_.back().skip; }

  void Append(const WideString& text) {
    if (pending_fallback_ > 0) {  // a \uN's stand-in text is dropped
      --pending_fallback_;
      return;
    }
    if (!Skipping()) text_ += text;
  }

  // Plain bytes and \'hh are gathered into a run and decoded together, so that double-byte
  // code pages decode as well.
  void Byte(unsigned char byte) {
    if (pending_fallback_ > 0) {
      --pending_fallback_;
      return;
    }
    if (Skipping()) return;
    // ASCII goes straight to the text only when no run is open. After a high byte it must join the
    // run, since it may be a trail byte: in windows-932, \'83\'5c is one character.
    if (byte < 0x80 && bytes_.empty()) {
      text_.push_back(static_cast<char16_t>(byte));
      return;
    }
    bytes_.push_back(static_cast<char>(byte));
  }

  void FlushBytes() {
    if (bytes_.empty()) return;
    const std::optional<std::string> utf8 = platform::DecodeToUtf8(code_page_, bytes_);
    // A run that cannot be decoded shows one question mark per byte, so the loss stays visible.
    text_ += utf8 ? Utf8ToWide(*utf8) : WideString(bytes_.size(), u'?');
    bytes_.clear();
  }

  void ControlSymbol() {
    ++pos_;  // the backslash
    if (pos_ >= rtf_.size()) return;
    const char c = rtf_[pos_];
    // This branch does not flush, unlike the other escapes, so that neighbouring \'hh bytes are
    // decoded together.
    if (c == '\'') {
      ++pos_;
      if (pos_ + 2 > rtf_.size()) {
        pos_ = rtf_.size();
        return;
      }
      const std::string hex(rtf_.substr(pos_, 2));
      pos_ += 2;
      char* end = nullptr;
      const long value = std::strtol(hex.c_str(), &end, 16);
      // If strtol did not use both characters, the escape shows nothing, though both are already
      // consumed.
      if (end == hex.c_str() + 2) Byte(static_cast<unsigned char>(value));
      return;
    }
    if (!IsLetter(c)) {
      ++pos_;
      FlushBytes();
      switch (c) {
        case '\\':
        case '{':
        case '}': Append(WideString(1, static_cast<char16_t>(c))); break;
        case '~': Append(u"\u00A0"); break;
        case '_': Append(u"\u2011"); break;
        case '\r':
        case '\n': Append(u"\n"); break;
        // Lasts until this group's closing brace brings back the parent's state.
        case '*': groups_.back().skip = true; break;
        default: break;  // \- (optional hyphen) and unknown symbols show nothing
      }
      return;
    }
    const size_t start = pos_;
    while (pos_ < rtf_.size() && IsLetter(rtf_[pos_])) ++pos_;
    const std::string_view word = rtf_.substr(start, pos_ - start);
    bool has_parameter = false;
    long parameter = 0;
    if (pos_ < rtf_.size() && (rtf_[pos_] == '-' || IsDigit(rtf_[pos_]))) {
      // Takes at most 11 characters, sign included, which is enough for -2147483648. A lone minus
      // counts as a parameter of 0.
      const size_t number_start = pos_;
      ++pos_;
      while (pos_ < rtf_.size() && IsDigit(rtf_[pos_]) && pos_ - number_start < 11) ++pos_;
      parameter = std::strtol(std::string(rtf_.substr(number_start, pos_ - number_start)).c_str(),
                              nullptr, 10);
      has_parameter = true;
    }
    // Only one blank is taken; a second one is text.
    if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    FlushBytes();
    ControlWord(word, has_parameter, parameter);
  }

  void ControlWord(std::string_view word, bool has_parameter, long parameter) {
    // The flag hides the rest of the current group. Control words inside it are still interpreted,
    // so \ansicpg takes effect even there.
    for (const std::string_view skipped : kSkippedDestinations) {
      if (word == skipped) {
        groups_.back().skip = true;
        return;
      }
    }
    if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
      Append(u"\n");
    } else if (word == "tab" || word == "cell") {
      Append(u"\t");
    } else if (word == "u" && has_parameter) {
      const long value = parameter < 0 ? parameter + 65536 : parameter;
      if (!Skipping() && pending_fallback_ == 0) text_.push_back(static_cast<char16_t>(value));
      pending_fallback_ = groups_.back().uc;
    } else if (word == "uc" && has_parameter) {
      groups_.back().uc = parameter < 0 ? 0 : static_cast<int>(parameter);
    } else if (word == "ansicpg" && has_parameter) {
      // Belongs to the reader and not to the group, so it outlasts the closing brace.
      code_page_ = "windows-" + std::to_string(parameter);
    } else if (word == "emdash") {
      Append(u"\u2014");
    } else if (word == "endash") {
      Append(u"\u2013");
    } else if (word == "bullet") {
      Append(u"\u2022");
    } else if (word == "lquote") {
      Append(u"\u2018");
    } else if (word == "rquote") {
      Append(u"\u2019");
    } else if (word == "ldblquote") {
      Append(u"\u201C");
    } else if (word == "rdblquote") {
      Append(u"\u201D");
    }
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view rtf_;
  size_t pos_ = 0;
  std::vector<RtfGroup> groups_;
  std::string code_page_ = "windows-1252";
  std::string bytes_;
  int pending_fallback_ = 0;
  WideString text_;
};

}  // namespace

WideString RtfToText(std::string_view rtf) { return RtfReader(rtf).Read(); }

}  // namespace sfx::terminal
