// The scripted answers of the fake service: one rule per line of a script file.
//
//   # comment
//   method=arcopen2 status=200 delay_ms=0 body_file=answer.xml
//   method=moved redirect=http://127.0.0.1:1/ status=302
//   method=cut truncate=1 body=<response>...</response>
//   method=stall never_end=1
//   method=slow-headers drip=headers drip_ms=1000 body=<response/>
//   method=big huge_mb=100
//   method=guarded proxy_auth=user:secret body=<response/>
//   bad_signature=1 status=200 body_file=denied.xml
//   status=200 body=<response><errcode>0</errcode></response>
//
// A line is words "key=value" separated by blanks; a value cannot hold a blank (use body_file
// for such answers; its path is relative to the script's folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fake_service {

struct Rule {
  std::optional<std::string> method;  // the request's "m" value; none: the default rule
  bool bad_signature = false;         // answers requests whose signature is wrong or missing
  int status = 200;
  int delay_ms = 0;  // wait before answering
  std::string body;
  std::string content_type = "text/xml; charset=utf-8";
  std::string redirect;    // Location header
  bool truncate = false;   // announce the whole body, send half of it, close
  bool never_end = false;  // announce the body, send a little of it, stall 30 s
  int huge_mb = 0;         // a body of this many MiB of 'x', its end told by closing
  std::string proxy_auth;  // "user:password" a proxy must be given, else 407
  // Sends the answer one byte every drip_ms: "headers" the status line and headers (then the
  // body at once), "body" the body (after the headers at once), "endless" a status line and
  // header lines without end. Dripping stops when the client goes, the service stops, or after
  // drip_max_seconds; the connection is then closed.
  std::string drip;
  int drip_ms = 1000;
  int drip_max_seconds = 120;
};

// Reads a script file. Returns nothing and sets `error` when a line cannot be read.
std::optional<std::vector<Rule>> LoadRules(const std::string& path, std::string& error);

// The rule for a request: for a bad or missing signature the first bad_signature rule, else a
// built-in refusal; otherwise the first rule whose method is `method`, else the first default
// rule, else a built-in success answer.
const Rule& MatchRule(const std::vector<Rule>& rules, bool signature_good, std::string_view method);

}  // namespace fake_service
