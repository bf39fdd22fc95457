// Reads a branded program as Windows does and prints what it finds, one line each:
//   <key>=<value>                    the strings of \StringFileInfo\040904B0 (GetFileVersionInfoW)
//   fixed <file version> <product version>
//   icon <size>: <width>x<height> <r>,<g>,<b>  LoadImageW of icon group 1 at that size, with the
//                                    colour of its middle pixel
//   checksum <in the header> <computed>   CheckSumMappedFile over the program's image (the
//                                    package's container excluded)
// Usage: resource_probe.exe <program>
#include <windows.h>
#include <imagehlp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes UTF-8, so names outside ASCII come out whole. The first call only measures; as the length
// is passed, neither call counts or writes a terminating zero.
void Print(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
}

void PrintVersion(const wchar_t* path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  std::vector<char> data(size);
  // A size of 0 means there is no version data, and the second call is then not made.
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data())) {
    Print(L"no version resource");
    return;
  }
  for (const wchar_t* key : {L"ProductName", L"FileDescription", L"CompanyName", L"FileVersion",
                             L"ProductVersion", L"LegalCopyright"}) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    // The value points into `data` and is not a copy, so the buffer has to live as long as it is
    // used. Strings that are absent or empty print no line.
    if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) &&
        length > 0) {
      Print(std::wstring(key) + L"=" + value);
    }
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query for the root gives the fixed part. Each of its words holds two 16-bit parts:
  // 0x00010002 prints as 1.2.
  if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
    wchar_t text[128];
    swprintf(text, 128, L"fixed %u.%u.%u.%u %u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
             LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
             LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
             LOWORD(fixed->dwProductVersionLS));
    Print(text);
  }
}

void PrintIcon(HMODULE module, int size) {
  HICON icon = static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  ICONINFO info{};
  // GetIconInfo creates two bitmaps that belong to the caller, which is why both are deleted at
  // the end along with the icon.
  if (icon == nullptr || !GetIconInfo(icon, &info)) {
    Print(L"icon " + std::to_wstring(size) + L": none");
    return;
  }
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = bitmap.bmWidth;
  // A negative height asks for the rows from the top down, which the index of the middle pixel
  // counts on.
  request.bmiHeader.biHeight = -bitmap.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  // At 32 bits a pixel the rows need no padding, so four bytes a pixel is the exact size.
  std::vector<unsigned char> pixels(4u * bitmap.bmWidth * bitmap.bmHeight);
  // A memory DC: no display is needed.
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &request, DIB_RGB_COLORS);
  DeleteDC(dc);
  // For a 16 by 16 icon this is 4 * (16 * 8 + 8) = 544, the pixel at column 8 of row 8.
  const size_t middle = 4u * (bitmap.bmWidth * (bitmap.bmHeight / 2) + bitmap.bmWidth / 2);
  wchar_t text[128];
  // The bytes of a pixel are stored blue, green, red, so they are printed backwards to give red
  // first.
  swprintf(text, 128, L"icon %d: %dx%d %u,%u,%u", size, bitmap.bmWidth, bitmap.bmHeight,
           pixels[middle + 2], pixels[middle + 1], pixels[middle]);
  Print(text);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

// The image ends where its last section's data ends; the container follows.
void PrintChecksum(const wchar_t* path) {
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  std::vector<unsigned char> bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
  // Starting from the headers' size gives a sensible end even for an image with no section data.
  DWORD end = nt->OptionalHeader.SizeOfHeaders;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
    // Takes the furthest end of any section, so the order of the table doesn't matter.
    end = std::max<DWORD>(end, sections[i].PointerToRawData + sections[i].SizeOfRawData);
  }
  DWORD in_header = 0, computed = 0;
  // Only the first `end` bytes are summed. The container behind them would change the result, and
  // the header's checksum would no longer match.
  CheckSumMappedFile(bytes.data(), end, &in_header, &computed);
  wchar_t text[64];
  swprintf(text, 64, L"checksum %08X %08X", in_header, computed);
  Print(text);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 64;
  // Comes before the module is loaded, as it needs only the path; the version is printed even if
  // loading then fails.
  PrintVersion(argv[1]);
  // Mapped as data: no code of the program runs, yet LoadImageW can find its resources through the
  // handle.
  HMODULE module =
      LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    Print(L"cannot load the program's resources");
    return 1;
  }
  // A small and a large size, to see which picture of the group Windows picks for each.
  for (const int size : {16, 48}) PrintIcon(module, size);
  FreeLibrary(module);
  PrintChecksum(argv[1]);
  return 0;
}
