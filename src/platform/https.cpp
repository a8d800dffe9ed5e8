/*
 * Performs a blocking HTTPS GET through libcurl and reports the outcome in a reply value. A
 * request first passes the reserved-name check, then gets a handle of its own that takes its
 * limits, CA file and routes from the shared options, and the transfer result is judged before the
 * HTTP status. Those options are one process-wide value without a lock, so set them before other
 * threads start requests.
 */
#include "platform/https.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace platform {
namespace {

HttpsOptions g_options;

// libcurl may call this many times per body; returning a count other than the bytes offered makes
// it abort the transfer.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Frees the handle and the list however the request ends.
struct Request {
  CURL* curl = curl_easy_init();
  curl_slist* connect_to = nullptr;
  ~Request() {
    // The handle goes first because libcurl keeps a pointer to the list instead of copying it.
    if (curl) curl_easy_cleanup(curl);
    if (connect_to) curl_slist_free_all(connect_to);
  }
};

// Names under ".invalid" never resolve (RFC 6761): fail them without asking
// any resolver, so placeholder addresses send nothing anywhere. A test may
// route such a name to a local server.
bool reserved_unrouted(const std::string& url) {
  CURLU* u = curl_url();
  char* host = nullptr;
  bool reserved = false;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string h = host;
    for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!h.empty() && h.back() == '.') h.pop_back();
    const std::string suffix = ".invalid";
    // The dot belongs to the suffix, so "a.invalid" matches and "notinvalid" does not.
    reserved = h == "invalid" || (h.size() > suffix.size() && h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0);
    // An entry such as "a.invalid:443:localhost:8443" lifts the block for "a.invalid". The host is
    // in lower case by now, so entries must be written that way too.
    for (const auto& entry : g_options.connect_to)
      if (entry.rfind(h + ":", 0) == 0) reserved = false;
  }
  curl_free(host);
  curl_url_cleanup(u);
  return reserved;
}

}  // namespace

void set_https_options(const HttpsOptions& options) { g_options = options; }
const HttpsOptions& https_options() { return g_options; }

HttpsReply https_get(const std::string& url) {
  static std::once_flag global_init;
  // Simultaneous first callers wait here until libcurl is set up, before a handle is created.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpsReply reply;
  if (reserved_unrouted(url)) {
    reply.error = "reserved name that never resolves";
    return reply;
  }
  Request req;
  if (!req.curl) {
    reply.error = "cannot create a request";
    return reply;
  }
  CURL* c = req.curl;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // https only, also for every redirect followed.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, g_options.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, g_options.total_timeout_ms);
  // Signals are no way to time out a request inside a program with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (!g_options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, g_options.ca_file.c_str());
  for (const auto& entry : g_options.connect_to) req.connect_to = curl_slist_append(req.connect_to, entry.c_str());
  if (req.connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, req.connect_to);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);

  CURLcode rc = curl_easy_perform(c);
  // Read even after a failure: a body that breaks off can leave status 200 with ok false.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  if (rc != CURLE_OK) {
    reply.error = curl_easy_strerror(rc);
    reply.body.clear();
    return reply;
  }
  if (reply.status < 200 || reply.status > 299) {
    reply.error = "HTTP status " + std::to_string(reply.status);
    // An error page's body was collected as well; drop it so that callers get no content from a
    // failed request.
    reply.body.clear();
    return reply;
  }
  reply.ok = true;
  return reply;
}

}  // namespace platform
