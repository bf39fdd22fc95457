// Loading system DLLs that are not in the import table, and looking up their functions.
#pragma once

#include <windows.h>

namespace sfx::platform {

// Loads a DLL from System32 only, never from the folder the setup program was started from
// (a Downloads folder may hold a planted DLL of the same name). Null when it cannot be loaded.
inline HMODULE LoadSystemLibrary(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// GetProcAddress returns a generic pointer; going through void* tells the compiler that the
// cast to the real signature is meant. Null when the DLL lacks the function.
template <typename Function>
Function Proc(HMODULE dll, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

}  // namespace sfx::platform
