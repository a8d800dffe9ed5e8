// A small HTTPS server on 127.0.0.1 for the online-service tests, with a
// certificate authority made up at run time. The client is pointed at it by
// routing the program's own addresses to its port.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

// A CA and a server certificate for the program's host names and 127.0.0.1.
struct Pki {
  std::string ca_file;    // PEM of the CA, written below `folder`
  std::string cert_pem;   // server certificate
  std::string key_pem;    // server key
};
// `trusted_by_nobody`: the server certificate is signed by a second CA whose
// certificate is not written out, so clients trusting `ca_file` reject it.
Pki make_pki(const std::string& folder, bool trusted_by_nobody = false);

struct Reply {
  Reply(int status_, std::string body_, std::string location_ = {})
      : status(status_), body(std::move(body_)), location(std::move(location_)) {}
  int status;
  std::string body;
  std::string location;  // Location header, when set
};
using Handler = std::function<Reply(const std::string& host, const std::string& path)>;

class TlsServer {
 public:
  TlsServer(const Pki& pki, Handler handler);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  int port() const { return port_; }
  // A silent server accepts connections and never sends a byte.
  void set_silent(bool silent) { silent_ = silent; }
  // "host/path" of every request received, in order.
  std::vector<std::string> requests();
  // Full request texts (request line and headers).
  std::vector<std::string> raw_requests();

 private:
  void serve();
  void handle(int fd);
  Handler handler_;
  void* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::vector<std::string> raw_;
  std::vector<int> silent_fds_;
  std::thread thread_;
};

// Routes the program's hosts to the server and trusts the test CA; limits
// are short so that failing cases end quickly.
void point_client_at(const TlsServer& server, const Pki& pki, long total_timeout_ms = 3000);
// A port on 127.0.0.1 where nothing listens.
int closed_port();

}  // namespace testnet
