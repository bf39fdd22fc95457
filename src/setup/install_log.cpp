#include "setup/install_log.h"

#include <optional>
#include <utility>

#include "platform/system.h"
#include "setup/exit_code.h"

namespace sfx {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the high half of the byte first: a tab, 0x09, becomes \x09 and 0x1B becomes \x1B.
void AppendEscaped(std::string& out, unsigned char byte) {
  out += "\\x";
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 15]);
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when it does not start
// with one (overlong forms, surrogates and values past U+10FFFF are not valid).
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Needs at least one byte; LogLineText calls it only while text is left.
  const unsigned char lead = byte(0);
  size_t length = 0;
  // These limits hold for the second byte only and are narrowed for some lead bytes; later bytes
  // may be anything from 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 A0 80 is U+0800, the first character that needs three bytes; a smaller second byte would
    // be overlong.
    if (lead == 0xE0) low = 0xA0;
    // ED 9F BF is U+D7FF; from ED A0 on the surrogates begin.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 90 80 80 is U+10000, the first character that needs four bytes.
    if (lead == 0xF0) low = 0x90;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the other bytes are read: a sequence cut off at the end of the text would be
  // read past its end.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Whether the valid UTF-8 sequence of `length` bytes at the start of `text` is a character that
// a terminal acts on or that reorders a line: a C1 control (U+0080 to U+009F), a bidirectional
// override or isolate (U+202A to U+202E, U+2066 to U+2069). A name from a package may hold them.
bool IsHiddenControl(std::string_view text, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (length == 2) return byte(0) == 0xC2 && byte(1) < 0xA0;
  if (length != 3 || byte(0) != 0xE2) return false;
  return (byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE) ||
         (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9);
}

constexpr char16_t kGoesOnWithout[] = u"; the installation goes on without it";

// A system's message as the middle of a sentence: Windows ends its messages with a full stop.
WideString MidSentence(const std::string& message) {
  WideString text = Utf8ToWide(message);
  while (!text.empty() && (text.back() == u'.' || text.back() == u' ')) text.pop_back();
  return text;
}

}  // namespace

void LogLine(InstallLog& log, std::initializer_list<TextPiece> parts) {
  std::string line;
  AppendPieces(line, parts);
  log.Write(line);
}

InstallLog& NoInstallLog() {
  // Built at the first call, and the language makes that safe when several threads come first
  // together.
  static NullInstallLog log;
  return log;
}

std::string FormatLogTime(const platform::LocalTime& time) {
  // The sign is written as the separator after the milliseconds, so the offset itself must be
  // positive: -210 minutes gives "-03:30". Left negative, both of its fields would be written as
  // 00.
  const int offset =
      time.utc_offset_minutes < 0 ? -time.utc_offset_minutes : time.utc_offset_minutes;
  // Each field in decimal with leading zeros to its width (a negative value as 0), followed by
  // its separator.
  struct Field {
    int value;
    uint8_t width;
    char separator;  // none: '\0'
  };
  const Field fields[] = {{time.year, 4, '-'},
                          {time.month, 2, '-'},
                          {time.day, 2, 'T'},
                          {time.hour, 2, ':'},
                          {time.minute, 2, ':'},
                          {time.second, 2, '.'},
                          {time.millisecond, 3, time.utc_offset_minutes < 0 ? '-' : '+'},
                          {offset / 60, 2, ':'},
                          {offset % 60, 2, '\0'}};
  std::string text;
  for (const Field& field : fields) {
    text +=
        PaddedDecimal(field.value < 0 ? 0 : static_cast<uint64_t>(field.value), field.width, '0');
    if (field.separator != '\0') text += field.separator;
  }
  return text;
}

std::string LogLineText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    // Printable ASCII and whole UTF-8 sequences go as they are; control characters (C1 ones
    // too), what reorders a line and bytes that are not UTF-8 are escaped, byte by byte.
    size_t length = 0;
    if (byte >= 0x20 && byte < 0x7F) {
      length = 1;
    } else if (byte >= 0x80) {
      length = Utf8SequenceLength(text);
      if (IsHiddenControl(text, length)) length = 0;
    }
    if (length > 0) {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    } else {
      AppendEscaped(out, byte);
      text.remove_prefix(1);
    }
  }
  return out;
}

FileInstallLog::FileInstallLog(std::unique_ptr<platform::LogFile> file, WideString path,
                               LogReport report, LocalClock clock)
    : path_(std::move(path)), report_(std::move(report)), clock_(clock), file_(std::move(file)) {}

Result<std::unique_ptr<FileInstallLog>> FileInstallLog::Open(const WideString& path,
                                                             LogReport report, LocalClock clock) {
  SFX_ASSIGN_OR_RETURN(auto file, platform::OpenLogFile(path));
  // The constructor is private, which std::make_unique cannot reach.
  return std::unique_ptr<FileInstallLog>(
      new FileInstallLog(std::move(file), path, std::move(report), clock));
}

// `head` goes in unescaped, so it must be plain text of this program. Write and End call this with
// mutex_ held, so stamps are taken in the order of the lines.
std::string FileInstallLog::StampedLine(std::string_view head, std::string_view text) const {
  std::string line = FormatLogTime(clock_());
  line += head;
  line += LogLineText(text);
  line += '\n';
  return line;
}

void FileInstallLog::Write(std::string_view text) {
  std::optional<WideString> failure;
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    if (!file_) return;
    if (const Status written = file_->Append(StampedLine(" ", text)); !written) {
      // Later calls return at the null check, which is why a failure is reported just once.
      file_.reset();
      failure = u"the log stops: " + MidSentence(written.message()) + kGoesOnWithout;
    }
  }
  // Outside the lock: a report may wait for the user, and other threads must not wait with it.
  if (failure && report_) report_(*failure);
}

bool FileInstallLog::IsLogFile(const WideString& path) const {
  std::lock_guard<platform::Mutex> lock(mutex_);
  // False once the log has stopped, so a file that replaces the old log later does not end it
  // again.
  return file_ && file_->IsSameFile(path);
}

void FileInstallLog::End(std::string_view why) {
  {
    // The last line and the closing share one lock, so no other thread can write between them. The
    // result of the append is ignored because the file is closed either way.
    std::lock_guard<platform::Mutex> lock(mutex_);
    if (!file_) return;
    (void)file_->Append(StampedLine(" log ends: ", why));
    file_.reset();
  }
  // After the lock is released, as in Write. A second End returns early and reports nothing.
  if (report_) report_(u"the log stops: " + path_ + u": " + Utf8ToWide(why));
}

std::unique_ptr<InstallLog> OpenInstallLog(const SetupCommandLine& command_line,
                                           const LogReport& report) {
  if (command_line.LogFile) {
    // As FileInstallLog::Open, without a result of its own in between.
    const WideString path = platform::AbsolutePath(*command_line.LogFile);
    auto file = platform::OpenLogFile(path);
    if (file) {
      // The log gets its own copy of `report` and can still use it for a failure long after this
      // call.
      return std::unique_ptr<InstallLog>(
          new FileInstallLog(std::move(file).value(), path, report, platform::LocalTimeNow));
    }
    if (report) report(u"cannot write the log: " + MidSentence(file.message()) + kGoesOnWithout);
  }
  // Reached without a log file on the command line or when it cannot be opened; callers never get
  // null.
  return std::make_unique<NullInstallLog>();
}

// The command line passes through the same escaping as other text, so a line break in it cannot
// split the entry.
void LogStart(InstallLog& log, std::string_view mode, const WideString& command_line) {
  LogLine(log, {"start: ", platform::ExePath(), " (process ", platform::CurrentProcessId(), "), ",
                mode, "; command line: ", command_line});
}

void LogOutcome(InstallLog& log, int exit_code) {
  // The number is written beside its meaning, so a code that ExitMeaning calls "unknown" can still
  // be identified.
  LogLine(log, {"end: exit code ", exit_code, " (", ExitMeaning(exit_code), ")"});
}

}  // namespace sfx
