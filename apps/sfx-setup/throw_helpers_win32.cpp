// libstdc++ reports misuse and exhaustion (a string grown past its maximum, an index out of
// range, memory that cannot be had) through the std::__throw_* helpers. Its own definitions
// build std::logic_error and friends, whose messages are old-ABI strings, and so link the
// whole of that string, the standard exception classes and their formatting into the stub:
// about 60 KiB of a program that travels inside every package. These definitions throw the
// same conditions as exceptions that carry the message as a plain pointer. The stub catches
// only std::exception (and bad_alloc stays bad_alloc), so nothing it does changes. There are no
// helpers for bad_cast and bad_typeid: the stub is built without run-time type information, so
// nothing throws them, and defining them would link those classes.
#include <bits/functexcept.h>

#include <exception>
#include <new>

namespace {

class LibraryError final : public std::exception {
 public:
  explicit LibraryError(const char* what) noexcept : what_(what != nullptr ? what : "") {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;  // the library passes literals
};

[[noreturn]] void Throw(const char* what) { throw LibraryError(what); }

}  // namespace

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_logic_error(const char* what) { Throw(what); }
void __throw_domain_error(const char* what) { Throw(what); }
void __throw_invalid_argument(const char* what) { Throw(what); }
void __throw_length_error(const char* what) { Throw(what); }
void __throw_out_of_range(const char* what) { Throw(what); }
// The format's arguments are dropped: the message stays the library's literal.
void __throw_out_of_range_fmt(const char* what, ...) { Throw(what); }
void __throw_runtime_error(const char* what) { Throw(what); }
void __throw_range_error(const char* what) { Throw(what); }
void __throw_overflow_error(const char* what) { Throw(what); }
void __throw_underflow_error(const char* what) { Throw(what); }
void __throw_system_error(int) { Throw("system error"); }
void __throw_bad_function_call() { Throw("bad function call"); }

}  // namespace std

// The compiler's call for a new[] whose element count is too large. libstdc++ defines it beside
// the throws of bad_cast and bad_typeid, which would bring those classes into the stub too.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C++ ABI's name, replacing libstdc++'s.
extern "C" [[noreturn]] void __cxa_throw_bad_array_new_length() {
  throw std::bad_array_new_length();
}
