// The stub travels inside every package, so its size matters. libstdc++'s default terminate
// handler prints the exception's demangled type name, which links in the whole demangler
// (about 70 KB). A GUI program has nowhere to print it, so terminating plainly loses nothing.
#include <cstdlib>

namespace __gnu_cxx {
// NOLINTNEXTLINE(bugprone-reserved-identifier): replaces libstdc++'s own, by its name.
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
