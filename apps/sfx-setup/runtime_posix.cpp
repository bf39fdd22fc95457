// Run-time pieces of the static POSIX stub in place of the C and C++ libraries' own, which
// would bring far more than they do into a program that travels inside every package: glibc's
// assertion message goes through gettext, locale aliases, wide-character stdio and its
// character conversions (about 150 KB), and libstdc++'s default terminate handler prints the
// exception's demangled type name with the whole demangler (about 40 KB). Both only report an
// internal error before the program aborts; these say it in plain words.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void WriteError(const char* text) {
  if (text != nullptr) (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

}  // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier): replaces the C library's own, by its name.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file,
                                           unsigned int line, const char* function) {
  WriteError("setup: internal error: ");
  WriteError(file);
  WriteError(": ");
  WriteError(function);
  WriteError(": assertion failed: ");
  WriteError(assertion);
  WriteError("\n");
  (void)line;
  std::abort();
}

namespace __gnu_cxx {
// NOLINTNEXTLINE(bugprone-reserved-identifier): replaces libstdc++'s own, by its name.
void __verbose_terminate_handler() {
  WriteError("setup: internal error: the program ends (terminate)\n");
  std::abort();
}
}  // namespace __gnu_cxx
