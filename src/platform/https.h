// HTTPS GET for the online services. The server certificate is always
// verified, only https is spoken (a redirect to any other scheme fails), and
// every request ends within its time limits, so a missing or silent network
// never holds up the window for long.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct HttpsReply {
  bool ok = false;   // a 2xx answer whose body was read to its end
  long status = 0;   // the final HTTP status, 0 when none was received
  std::string body;
  std::string error; // why the request failed; empty when ok
};

HttpsReply https_get(const std::string& url);

// Knobs for tests: a CA bundle of their own, host:port pairs routed to a local
// server (libcurl's CONNECT_TO form "host:port:connect-host:connect-port"),
// and shorter limits. Never a user setting.
struct HttpsOptions {
  std::string ca_file;                  // empty: the system's trust store
  std::vector<std::string> connect_to;
  long connect_timeout_ms = 3000;
  long total_timeout_ms = 5000;
};
void set_https_options(const HttpsOptions& options);
const HttpsOptions& https_options();

}  // namespace platform
