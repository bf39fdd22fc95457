#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/http_client.h"

namespace sfx::platform {
namespace {

constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
constexpr char kAccept[] = "Accept: text/html, */*";

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

struct AnswerSink {
  std::string body;
  size_t limit = 0;
  bool too_long = false;
};

// Returning less than it was given makes libcurl end the transfer with an error: an answer
// past the limit is refused as it arrives, not after it has all been read.
size_t CollectAnswer(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<AnswerSink*>(user);
  const size_t length = size * count;
  if (length > sink->limit - sink->body.size()) {
    sink->too_long = true;
    return 0;
  }
  sink->body.append(data, length);
  return length;
}

// libcurl's own timeouts read 0 as "none".
long AtLeastOneMs(std::chrono::milliseconds value) {
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(value.count(), 1));
}

bool AddHeader(HeaderList& list, const std::string& header) {
  curl_slist* extended = curl_slist_append(list.get(), header.c_str());
  if (extended == nullptr) return false;
  // The returned list starts with the old one when there was one: hand it over, not free it.
  static_cast<void>(list.release());
  list.reset(extended);
  return true;
}

// Why curl_easy_perform failed, in the words of the step that failed.
Status TransferFailure(CURLcode code, const HttpPostRequest& request, const AnswerSink& sink) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY: return Status::Failure("cannot resolve the proxy's name");
    case CURLE_COULDNT_RESOLVE_HOST: return Status::Failure("cannot resolve the service's name");
    case CURLE_COULDNT_CONNECT:
      return Status::Failure(request.proxy ? "cannot connect to the proxy"
                                           : "cannot connect to the service");
    case CURLE_OPERATION_TIMEDOUT: return HttpTimeLimitFailure(request.total_timeout);
    case CURLE_FILESIZE_EXCEEDED: return HttpTooLongFailure(request.max_answer_bytes);
    case CURLE_WRITE_ERROR:
      if (sink.too_long) return HttpTooLongFailure(request.max_answer_bytes);
      break;
    case CURLE_PARTIAL_FILE: return HttpClosedEarlyFailure();
    case CURLE_SEND_ERROR:
      return Status::Failure(std::string("sending the request failed: ") +
                             curl_easy_strerror(code));
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return Status::Failure(std::string("reading the answer failed: ") + curl_easy_strerror(code));
    default: break;
  }
  return Status::Failure(std::string("the exchange failed: ") + curl_easy_strerror(code));
}

Status InitialiseCurl() {
  // curl_global_init is not thread-safe; done once, it makes every later call from any thread
  // safe.
  static std::once_flag global_init;
  static CURLcode global_status = CURLE_FAILED_INIT;
  std::call_once(global_init, [] { global_status = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_status != CURLE_OK) return Status::Failure("libcurl cannot be initialised");
  return Status::Ok();
}

// The request's own headers. Headers libcurl would add on its own are switched off by naming
// them without a value: "Expect" (it asks for 100-continue on larger bodies) and
// "Proxy-Connection" (added when going through a proxy).
Status MakeHeaders(const HttpPostRequest& request, HeaderList& headers) {
  if (!AddHeader(headers, kAccept) ||
      !AddHeader(headers, "Content-Type: " + request.content_type) ||
      !AddHeader(headers, "Expect:") || !AddHeader(headers, "Proxy-Connection:")) {
    return Status::Failure("the request's headers cannot be made");
  }
  return Status::Ok();
}

// The transfer's settings: a plain HTTP/1.0 POST of the request's body, its answer into `sink`.
bool SetRequest(CURL* handle, const HttpPostRequest& request, const HeaderList& headers,
                AnswerSink* sink) {
  return curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                          AtLeastOneMs(request.connect_timeout)) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, AtLeastOneMs(request.total_timeout)) ==
             CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(request.body.size())) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK &&
         // Refuses an answer that announces a length past the limit before reading it.
         curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                          static_cast<curl_off_t>(request.max_answer_bytes)) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, CollectAnswer) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_WRITEDATA, sink) == CURLE_OK;
}

// The explicit proxy, used for every host: the environment's no_proxy must not bypass it.
bool SetProxy(CURL* handle, const HttpProxy& proxy) {
  const bool ok =
      curl_easy_setopt(handle, CURLOPT_PROXY, proxy.host.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy.port)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOPROXY, "") == CURLE_OK;
  if (!ok || proxy.user.empty()) return ok;
  return curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy.user.c_str()) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy.password.c_str()) == CURLE_OK;
}

}  // namespace

Result<std::string> HttpPost(const HttpPostRequest& request) {
  SFX_RETURN_IF_ERROR(InitialiseCurl());
  if (request.proxy &&
      (request.proxy->host.empty() || request.proxy->port < 1 || request.proxy->port > 65535)) {
    return HttpBadProxyFailure();
  }
  // Declared before the handle, so that the list outlives it.
  HeaderList headers;
  CurlHandle curl(curl_easy_init());
  if (!curl) return Status::Failure("libcurl cannot make a transfer");
  SFX_RETURN_IF_ERROR(MakeHeaders(request, headers));
  AnswerSink sink;
  sink.limit = request.max_answer_bytes;
  CURL* handle = curl.get();
  if (!SetRequest(handle, request, headers, &sink) ||
      (request.proxy && !SetProxy(handle, *request.proxy))) {
    return Status::Failure("libcurl refuses the request's settings");
  }
  if (const CURLcode done = curl_easy_perform(handle); done != CURLE_OK) {
    return TransferFailure(done, request, sink);
  }
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    return Status::Failure("the answer's status cannot be read");
  }
  if (status < 200 || status > 299) return HttpStatusFailure(status);
  return std::move(sink.body);
}

}  // namespace sfx::platform
