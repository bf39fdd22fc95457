// Reads the manifest of a program as Windows does, through an activation context made from its
// resource 1, and prints what the system takes from it, one line each:
//   run level <n> ui access <0|1>      (RunlevelInformationInActivationContext)
//   supported OS {<guid>}               (CompatibilityInformationInActivationContext)
//   <setting>=<value>                   (QueryActCtxSettingsW)
// Usage: manifest_probe.exe <program>
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The layout of Windows 10 and of Wine; mingw-w64's headers still lack MaxVersionTested.
struct CompatibilityElement {
  GUID Id;
  ACTCTX_COMPATIBILITY_ELEMENT_TYPE Type;
  ULONGLONG MaxVersionTested;
};
struct CompatibilityInformation {
  DWORD ElementCount;
  CompatibilityElement Elements[1];
};

void Print(const std::wstring& text) {
  std::string narrow(text.begin(), text.end());  // the values are ASCII
  std::printf("%s\n", narrow.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 64;
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = argv[1];
  request.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE context = CreateActCtxW(&request);
  if (context == INVALID_HANDLE_VALUE) {
    Print(L"no activation context: error " + std::to_wstring(GetLastError()));
    return 1;
  }
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level{};
  SIZE_T written = 0;
  if (QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &run_level,
                   sizeof run_level, &written)) {
    Print(L"run level " + std::to_wstring(run_level.RunLevel) + L" ui access " +
          std::to_wstring(run_level.UiAccess));
  }
  std::vector<char> buffer(4096);  // new[]: aligned for any element
  if (QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, buffer.data(),
                   buffer.size(), &written)) {
    const auto* info = reinterpret_cast<const CompatibilityInformation*>(buffer.data());
    const CompatibilityElement* elements = info->Elements;
    for (DWORD i = 0; i < info->ElementCount; ++i) {
      if (elements[i].Type != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) continue;
      wchar_t guid[64];
      StringFromGUID2(elements[i].Id, guid, 64);
      Print(std::wstring(L"supported OS ") + guid);
    }
  }
  const struct {
    const wchar_t* space;
    const wchar_t* name;
  } settings[] = {
      {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"},
      {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"},
      {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware"},
  };
  for (const auto& setting : settings) {
    wchar_t value[256] = L"";
    if (QueryActCtxSettingsW(0, context, setting.space, setting.name, value, 256, &written)) {
      Print(std::wstring(setting.name) + L"=" + value);
    } else {
      Print(std::wstring(setting.name) + L": none");
    }
  }
  ReleaseActCtx(context);
  return 0;
}
