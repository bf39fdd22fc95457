#include <windows.h>

#include <wininet.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/text.h"
#include "platform/http_client.h"
#include "platform/win32/system_library.h"

namespace sfx::platform {
namespace {

constexpr wchar_t kUserAgent[] = L"Mozilla/3.0 (compatible; Indy Library)";
constexpr wchar_t kAccept[] = L"text/html, */*";

// wininet.dll is not in the import table: it is loaded from System32 only, never from the
// folder the setup program was started from. It stays loaded until the process ends.
struct WinInet {
  decltype(&InternetOpenW) open = nullptr;
  decltype(&InternetConnectW) connect = nullptr;
  decltype(&HttpOpenRequestW) open_request = nullptr;
  decltype(&HttpSendRequestW) send_request = nullptr;
  decltype(&HttpQueryInfoW) query_info = nullptr;
  decltype(&InternetReadFile) read_file = nullptr;
  decltype(&InternetSetOptionW) set_option = nullptr;
  decltype(&InternetCloseHandle) close_handle = nullptr;
  decltype(&InternetCrackUrlW) crack_url = nullptr;
  bool ok = false;

  WinInet() {
    HMODULE dll = LoadSystemLibrary(L"wininet.dll");
    if (dll == nullptr) return;
    open = Proc<decltype(open)>(dll, "InternetOpenW");
    connect = Proc<decltype(connect)>(dll, "InternetConnectW");
    open_request = Proc<decltype(open_request)>(dll, "HttpOpenRequestW");
    send_request = Proc<decltype(send_request)>(dll, "HttpSendRequestW");
    query_info = Proc<decltype(query_info)>(dll, "HttpQueryInfoW");
    read_file = Proc<decltype(read_file)>(dll, "InternetReadFile");
    set_option = Proc<decltype(set_option)>(dll, "InternetSetOptionW");
    close_handle = Proc<decltype(close_handle)>(dll, "InternetCloseHandle");
    crack_url = Proc<decltype(crack_url)>(dll, "InternetCrackUrlW");
    ok = open && connect && open_request && send_request && query_info && read_file &&
         set_option && close_handle && crack_url;
  }
};

const WinInet& GetWinInet() {
  static const WinInet api;  // thread-safe initialisation
  return api;
}

struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { GetWinInet().close_handle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

std::wstring Wide(std::string_view utf8) {
  const WideString wide = Utf8ToWide(utf8);
  return std::wstring(wide.begin(), wide.end());
}

using Clock = std::chrono::steady_clock;

// Milliseconds left before `deadline`, at least 1 (WinINet reads 0 as "no limit"); 0 when the
// deadline has passed.
DWORD MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<long long>(left, MAXDWORD - 1));
}

bool SetTimeout(HINTERNET handle, DWORD option, DWORD milliseconds) {
  return GetWinInet().set_option(handle, option, &milliseconds, sizeof milliseconds) != FALSE;
}

// The status code, or 0 when the answer has none.
DWORD StatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!GetWinInet().query_info(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                               &size, nullptr)) {
    return 0;
  }
  return status;
}

// The announced body length, or nothing when the answer announces none.
std::optional<DWORD> ContentLength(HINTERNET request) {
  DWORD length = 0;
  DWORD size = sizeof length;
  if (!GetWinInet().query_info(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                               &length, &size, nullptr)) {
    return std::nullopt;
  }
  return length;
}

// Reads the answer's body within `limit` bytes and the deadline; every read may wait only for
// the time that is left.
std::optional<std::string> ReadBody(HINTERNET request, size_t limit, Clock::time_point deadline) {
  std::string body;
  char buffer[16384];
  for (;;) {
    const DWORD left = MillisecondsLeft(deadline);
    if (left == 0 || !SetTimeout(request, INTERNET_OPTION_RECEIVE_TIMEOUT, left)) {
      return std::nullopt;
    }
    DWORD read = 0;
    if (!GetWinInet().read_file(request, buffer, sizeof buffer, &read)) return std::nullopt;
    if (read == 0) return body;
    if (read > limit - body.size()) return std::nullopt;
    body.append(buffer, read);
  }
}

}  // namespace

std::optional<std::string> HttpPost(const HttpPostRequest& request) {
  const WinInet& api = GetWinInet();
  if (!api.ok) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + request.total_timeout;
  if (request.proxy &&
      (request.proxy->host.empty() || request.proxy->port < 1 || request.proxy->port > 65535)) {
    return std::nullopt;
  }

  // Plain HTTP only; the path keeps its query, if any.
  const std::wstring url = Wide(request.url);
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!api.crack_url(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      parts.nScheme != INTERNET_SCHEME_HTTP || parts.dwHostNameLength == 0) {
    return std::nullopt;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // Without an explicit proxy the system's Internet settings decide (PRECONFIG).
  InternetHandle session;
  if (request.proxy) {
    const std::wstring proxy =
        Wide(request.proxy->host + ":" + std::to_string(request.proxy->port));
    session.reset(api.open(kUserAgent, INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr, 0));
  } else {
    session.reset(api.open(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  }
  if (!session) return std::nullopt;
  const DWORD connect_ms = static_cast<DWORD>(
      std::clamp<long long>(std::min(request.connect_timeout, request.total_timeout).count(), 1,
                            MAXDWORD - 1));
  if (!SetTimeout(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, connect_ms)) return std::nullopt;

  InternetHandle connection(api.connect(session.get(), host.c_str(), parts.nPort, nullptr,
                                        nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return std::nullopt;

  const wchar_t* accept_types[] = {kAccept, nullptr};
  // Neither INTERNET_FLAG_NO_CACHE_WRITE nor INTERNET_FLAG_PRAGMA_NOCACHE: each makes WinINet
  // send a header of its own (Cache-Control or Pragma). RELOAD already keeps the cache from
  // answering in place of the service.
  const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES |
                      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI;
  InternetHandle http(api.open_request(connection.get(), L"POST", path.c_str(), L"HTTP/1.0",
                                       nullptr, accept_types, flags, 0));
  if (!http) return std::nullopt;
  const bool has_credentials = request.proxy && !request.proxy->user.empty();
  if (has_credentials) {
    const std::wstring user = Wide(request.proxy->user);
    const std::wstring password = Wide(request.proxy->password);
    if (!api.set_option(http.get(), INTERNET_OPTION_PROXY_USERNAME,
                        const_cast<wchar_t*>(user.c_str()), static_cast<DWORD>(user.size())) ||
        !api.set_option(http.get(), INTERNET_OPTION_PROXY_PASSWORD,
                        const_cast<wchar_t*>(password.c_str()),
                        static_cast<DWORD>(password.size()))) {
      return std::nullopt;
    }
  }

  const std::wstring headers = L"Content-Type: " + Wide(request.content_type) + L"\r\n";
  DWORD status = 0;
  // A proxy that wants credentials answers 407 first; with credentials set the request is sent
  // once more, and WinINet answers the challenge.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD left = MillisecondsLeft(deadline);
    if (left == 0 || !SetTimeout(http.get(), INTERNET_OPTION_SEND_TIMEOUT, left) ||
        !SetTimeout(http.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, left)) {
      return std::nullopt;
    }
    if (!api.send_request(http.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                          const_cast<char*>(request.body.data()),
                          static_cast<DWORD>(request.body.size()))) {
      return std::nullopt;
    }
    status = StatusCode(http.get());
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || !has_credentials) break;
    // The challenge's body must be read before the request can go out again.
    if (!ReadBody(http.get(), request.max_answer_bytes, deadline)) return std::nullopt;
  }
  if (status < 200 || status > 299) return std::nullopt;

  const std::optional<DWORD> announced = ContentLength(http.get());
  if (announced && *announced > request.max_answer_bytes) return std::nullopt;
  std::optional<std::string> body = ReadBody(http.get(), request.max_answer_bytes, deadline);
  // A connection closed early ends the body without an error; the announced length tells.
  if (body && announced && body->size() != *announced) return std::nullopt;
  return body;
}

}  // namespace sfx::platform
