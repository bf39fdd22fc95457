#include <windows.h>

#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/text.h"
#include "platform/http_client.h"
#include "platform/threads.h"
#include "platform/win32/file_support.h"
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
    ok = open && connect && open_request && send_request && query_info && read_file && set_option &&
         close_handle && crack_url;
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

WideString Wide(std::string_view utf8) { return Utf8ToWide(utf8); }

using Clock = MonotonicClock;

// Milliseconds left before `deadline`, at least 1 (WinINet reads 0 as "no limit"); 0 when the
// deadline has passed.
DWORD MillisecondsLeft(Clock::time_point deadline) {
  const auto left = (deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<long long>(left, MAXDWORD - 1));
}

bool SetTimeout(HINTERNET handle, DWORD option, DWORD milliseconds) {
  return GetWinInet().set_option(handle, option, &milliseconds, sizeof milliseconds) != FALSE;
}

// The status code, or 0 when the answer has none.
DWORD AnswerStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!GetWinInet().query_info(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                               &size, nullptr)) {
    return 0;
  }
  return status;
}

// A step that failed, with WinINet's error number: `step` ends in "(WinINet error ".
Status WinInetFailure(const char* step, DWORD error) { return HttpFailure(step, error, ")"); }

// Making the session, connection and request handles, or setting their options.
constexpr char kCannotPrepare[] = "cannot prepare the request (WinINet error ";

// The announced body length, or nothing when the answer announces none.
std::optional<DWORD> ContentLength(HINTERNET request) {
  DWORD length = 0;
  DWORD size = sizeof length;
  if (!GetWinInet().query_info(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length,
                               &size, nullptr)) {
    return std::nullopt;
  }
  return length;
}

// Where a request goes. Plain HTTP only; the path keeps its query, if any.
struct HttpTarget {
  WideString host;
  INTERNET_PORT port = 0;
  WideString path;
};

// Fills `target` (empty as made) from `address`; false when it is not a plain HTTP address. Filled
// in place: a Result<HttpTarget> would bring its moves and copies into the program.
bool ParseHttpUrl(const std::string& address, HttpTarget& target) {
  const WideString url = Wide(address);
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!GetWinInet().crack_url(AsWin(url), static_cast<DWORD>(url.size()), 0, &parts) ||
      parts.nScheme != INTERNET_SCHEME_HTTP || parts.dwHostNameLength == 0) {
    return false;
  }
  target.host.assign(FromWin(parts.lpszHostName), parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path.assign(FromWin(parts.lpszUrlPath), parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) {
    target.path.append(FromWin(parts.lpszExtraInfo), parts.dwExtraInfoLength);
  }
  if (target.path.empty()) target.path = u"/";
  return true;
}

// False, with WinINet's error as the last error, when either cannot be set.
bool SetProxyCredentials(HINTERNET request, const HttpProxy& proxy) {
  const WinInet& api = GetWinInet();
  const WideString user = Wide(proxy.user);
  const WideString password = Wide(proxy.password);
  return api.set_option(request, INTERNET_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(AsWin(user)),
                        static_cast<DWORD>(user.size())) &&
         api.set_option(request, INTERNET_OPTION_PROXY_PASSWORD,
                        const_cast<wchar_t*>(AsWin(password)), static_cast<DWORD>(password.size()));
}

// One exchange with the service, made on a thread of its own while the caller waits for it
// until the deadline: the caller leaves then, whatever the system does with the call under way.
// WinINet's time-outs bound each wait for data, not the exchange: a service that sends a byte
// now and then, or headers without end, keeps a call going for as long as it likes. So at the
// deadline the caller also closes the request handle, which makes the call under way fail.
// Wine's WinINet does not end a call whose handle is closed; the thread then finishes the call
// and ends on its own, later, and the caller has gone all the same.
//
// Shared by the caller and the thread through ExchangeRef; whichever leaves last frees it. The
// thread owns the handles; the caller closes the request handle only while a call on it is
// under way, and under the lock: the call holds the handle's object until it returns, so that
// its number cannot have gone to another handle (another thread's request) by then.
class Exchange {
 public:
  // The caller keeps its request: taken by value it would be copied and then moved.
  // NOLINTNEXTLINE(modernize-pass-by-value)
  Exchange(const HttpPostRequest& request, Clock::time_point deadline)
      : request_(request), deadline_(deadline) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // On the exchange's thread.
  void Run() {
    Result<std::string> answer = Perform();
    {
      std::lock_guard<platform::Mutex> lock(mutex_);
      answer_ = std::move(answer);
      done_ = true;
    }
    done_signal_.NotifyOne();
  }

  // By the caller: the answer, or the time limit's failure at the deadline (the request handle
  // is then closed under the call that is under way, and no call starts after it).
  Result<std::string> Wait() {
    std::unique_lock<platform::Mutex> lock(mutex_);
    if (done_signal_.WaitFor(lock, std::chrono::milliseconds(MillisecondsLeft(deadline_)),
                             [this] { return done_; })) {
      return std::move(answer_);
    }
    expired_ = true;
    if (in_call_ && request_handle_ != nullptr) {
      GetWinInet().close_handle(request_handle_);
      closed_ = true;
    }
    return HttpTimeLimitFailure(request_.total_timeout);
  }

 private:
  // Makes `call` with the request handle, unless the deadline has passed. Its result, or false
  // when the call was not made or the handle was closed under it (it must not be used again).
  template <typename Call>
  bool Guarded(Call call) {
    {
      std::lock_guard<platform::Mutex> lock(mutex_);
      if (expired_) return false;
      in_call_ = true;
    }
    const bool done = call(request_handle_);
    std::lock_guard<platform::Mutex> lock(mutex_);
    in_call_ = false;
    return done && !closed_;
  }

  // Why a call made through Guarded failed: the time limit when the deadline passed or WinINet
  // gave up waiting, else `step` (ending in "(WinINet error ") with WinINet's error.
  Status CallFailure(const char* step, DWORD error) {
    if (error == ERROR_INTERNET_TIMEOUT || MillisecondsLeft(deadline_) == 0) {
      return HttpTimeLimitFailure(request_.total_timeout);
    }
    {
      std::lock_guard<platform::Mutex> lock(mutex_);
      if (expired_ || closed_) return HttpTimeLimitFailure(request_.total_timeout);
    }
    if (error == ERROR_INTERNET_CANNOT_CONNECT || error == ERROR_INTERNET_NAME_NOT_RESOLVED) {
      return WinInetFailure(request_.proxy ? "cannot connect to the proxy (WinINet error "
                                           : "cannot connect to the service (WinINet error ",
                            error);
    }
    return WinInetFailure(step, error);
  }

  // Reads the answer's body within `limit` bytes; every read may wait only for the time left.
  Result<std::string> ReadBody(size_t limit) {
    std::string body;
    char buffer[16384];
    for (;;) {
      const DWORD left = MillisecondsLeft(deadline_);
      DWORD read = 0;
      DWORD error = 0;
      const bool done = left != 0 && Guarded([&](HINTERNET handle) {
                          if (SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, left) &&
                              GetWinInet().read_file(handle, buffer, sizeof buffer, &read)) {
                            return true;
                          }
                          error = GetLastError();
                          return false;
                        });
      if (!done) return CallFailure("reading the answer failed (WinINet error ", error);
      if (read == 0) return body;
      if (read > limit - body.size()) return HttpTooLongFailure(limit);
      body.append(buffer, read);
    }
  }

  Result<std::string> Perform();
  Result<DWORD> Send();
  Result<std::string> ReadAnswer();

  const HttpPostRequest request_;
  const Clock::time_point deadline_;
  HINTERNET request_handle_ = nullptr;  // set before the first call, by the thread
  platform::Mutex mutex_;
  platform::ConditionVariable done_signal_;
  bool done_ = false;
  Result<std::string> answer_{std::string()};  // read only once done_ is set
  bool expired_ = false;                       // the caller left: no call may start
  bool in_call_ = false;
  bool closed_ = false;             // the caller closed the request handle
  std::atomic<int> references_{1};  // ExchangeRef objects

  friend class ExchangeRef;
};

Result<std::string> Exchange::Perform() {
  HttpTarget target;
  if (!ParseHttpUrl(request_.url, target)) {
    return Status::Failure("the address is not a plain HTTP address");
  }
  const WinInet& api = GetWinInet();
  // The session: through the request's proxy, or as the system's Internet settings decide
  // (PRECONFIG); connecting may take the connect time-out. Then the connection and the request.
  // Each step runs only when the one before it worked; the first that fails leaves its error
  // as the last error, and every handle made so far is closed on the way out.
  const WideString proxy =
      request_.proxy ? Wide(request_.proxy->host + ":" + std::to_string(request_.proxy->port))
                     : WideString();
  InternetHandle session(
      api.open(kUserAgent, request_.proxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG,
               request_.proxy ? AsWin(proxy) : nullptr, nullptr, 0));
  const DWORD connect_ms = static_cast<DWORD>(std::clamp<long long>(
      std::min(request_.connect_timeout, request_.total_timeout).count(), 1, MAXDWORD - 1));
  InternetHandle connection;
  if (session && SetTimeout(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, connect_ms)) {
    connection.reset(api.connect(session.get(), AsWin(target.host), target.port, nullptr, nullptr,
                                 INTERNET_SERVICE_HTTP, 0, 0));
  }
  InternetHandle http;
  if (connection) {
    const wchar_t* accept_types[] = {kAccept, nullptr};
    // Neither INTERNET_FLAG_NO_CACHE_WRITE nor INTERNET_FLAG_PRAGMA_NOCACHE: each makes WinINet
    // send a header of its own (Cache-Control or Pragma). RELOAD already keeps the cache from
    // answering in place of the service.
    const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES |
                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI;
    http.reset(api.open_request(connection.get(), L"POST", AsWin(target.path), L"HTTP/1.0", nullptr,
                                accept_types, flags, 0));
  }
  const bool has_credentials = request_.proxy && !request_.proxy->user.empty();
  if (!http || (has_credentials && !SetProxyCredentials(http.get(), *request_.proxy))) {
    return WinInetFailure(kCannotPrepare, GetLastError());
  }
  // Declared after `http`, so that it runs first: a handle the caller closed is not closed
  // again, and no longer offered to the caller.
  struct ClosedByCaller {
    Exchange& exchange;
    InternetHandle& handle;
    ~ClosedByCaller() {
      std::lock_guard<platform::Mutex> lock(exchange.mutex_);
      exchange.request_handle_ = nullptr;
      if (exchange.closed_) (void)handle.release();
    }
  } closed_by_caller{*this, http};
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    request_handle_ = http.get();
  }
  SFX_ASSIGN_OR_RETURN(const DWORD status, Send());
  if (status < 200 || status > 299) return HttpStatusFailure(static_cast<long>(status));
  return ReadAnswer();
}

// Sends the request; the answer's status code.
Result<DWORD> Exchange::Send() {
  const WideString headers = u"Content-Type: " + Wide(request_.content_type) + u"\r\n";
  const bool has_credentials = request_.proxy && !request_.proxy->user.empty();
  DWORD status = 0;
  // A proxy that wants credentials answers 407 first; with credentials set the request is sent
  // once more, and WinINet answers the challenge.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD left = MillisecondsLeft(deadline_);
    DWORD error = 0;
    const bool sent =
        left != 0 && Guarded([&](HINTERNET handle) {
          if (!SetTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT, left) ||
              !SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, left) ||
              !GetWinInet().send_request(handle, AsWin(headers), static_cast<DWORD>(headers.size()),
                                         const_cast<char*>(request_.body.data()),
                                         static_cast<DWORD>(request_.body.size()))) {
            error = GetLastError();
            return false;
          }
          status = AnswerStatus(handle);
          return true;
        });
    if (!sent) return CallFailure("sending the request failed (WinINet error ", error);
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || !has_credentials) break;
    // The challenge's body must be read before the request can go out again.
    SFX_RETURN_IF_ERROR(ReadBody(request_.max_answer_bytes).status());
  }
  return status;
}

// The body of an answer that was sent, checked against its announced length.
Result<std::string> Exchange::ReadAnswer() {
  std::optional<DWORD> announced;
  if (!Guarded([&](HINTERNET handle) {
        announced = ContentLength(handle);
        return true;
      })) {
    return HttpTimeLimitFailure(request_.total_timeout);
  }
  if (announced && *announced > request_.max_answer_bytes) {
    return HttpTooLongFailure(request_.max_answer_bytes);
  }
  Result<std::string> body = ReadBody(request_.max_answer_bytes);
  // A connection closed early ends the body without an error; the announced length tells.
  if (body && announced && body->size() != *announced) return HttpClosedEarlyFailure();
  return body;
}

// A counted reference to an Exchange, for the caller and the exchange's thread: whichever lets
// go last frees it. Counted in the exchange itself: std::shared_ptr would bring its control
// block's code into the stub for this one use.
class ExchangeRef {
 public:
  explicit ExchangeRef(Exchange* exchange) : exchange_(exchange) {}
  ExchangeRef(const ExchangeRef& other) : exchange_(other.exchange_) {
    exchange_->references_.fetch_add(1, std::memory_order_relaxed);
  }
  ExchangeRef& operator=(const ExchangeRef&) = delete;
  ~ExchangeRef() {
    if (exchange_->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete exchange_;
  }
  Exchange* operator->() const { return exchange_; }

 private:
  Exchange* exchange_;
};

}  // namespace

Result<std::string> HttpPost(const HttpPostRequest& request) {
  if (!GetWinInet().ok) return Status::Failure("WinINet cannot be loaded");
  const Clock::time_point deadline = Clock::now() + request.total_timeout;
  if (request.proxy &&
      (request.proxy->host.empty() || request.proxy->port < 1 || request.proxy->port > 65535)) {
    return HttpBadProxyFailure();
  }
  // Detached: at the deadline the caller goes without it (see Exchange).
  const ExchangeRef exchange(new Exchange(request, deadline));
  platform::Thread([exchange] { exchange->Run(); }).Detach();
  return exchange->Wait();
}

}  // namespace sfx::platform
