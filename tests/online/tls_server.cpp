/*
 * Makes throwaway certificates with OpenSSL and serves ready-made replies over TLS from one
 * background thread, so that tests go through a real handshake. make_pki signs the server
 * certificate and writes just the CA to disk; a TlsServer loads the certificate, takes a free
 * loopback port and answers connections one after another. Each request is logged under mu_ before
 * its reply goes out, so a caller that has its answer will find the entry. point_client_at copies
 * the server's port into the client's options and must be called again for every new server.
 */
#include "tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/https.h"

namespace testnet {
namespace {

// Used twice, for the names in the server certificate and for the client's routes, so a host added
// here gets both.
const char* const kHosts[] = {"www.tamsel.invalid", "counter.tamsel.invalid", "www.paypal.tamsel.invalid",
                              "video.tamsel.invalid"};

struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("openssl: ") + what);
}

// X509_add_ext stores a copy, so the extension is freed here; -1 appends it at the end.
void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate, and issuer_key must then be the certificate's own
// key. Key and names are set before the extensions, which are derived from them, and signing comes
// last because the signature covers everything else.
Cert make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
  static long serial = 1;
  Cert x(X509_new());
  // The field counts from 0, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial++);
  // Valid from an hour ago until a day from now, in seconds.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400);
  X509_set_pubkey(x.get(), key);
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : x.get(), x.get(), nullptr, nullptr, 0);
  add_ext(x.get(), &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  add_ext(x.get(), &ctx, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  add_ext(x.get(), &ctx, NID_subject_key_identifier, "hash");
  // Copied from the issuer's subject key identifier. A self-signed certificate is its own issuer,
  // so the line above has to come first.
  add_ext(x.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  if (!ca) {
    std::string san = "IP:127.0.0.1";
    for (const char* h : kHosts) san += std::string(",DNS:") + h;
    add_ext(x.get(), &ctx, NID_subject_alt_name, san);
    add_ext(x.get(), &ctx, NID_ext_key_usage, "serverAuth");
  }
  check(X509_sign(x.get(), issuer_key, EVP_sha256()) > 0, "sign");
  return x;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // data points into the BIO's own memory, so the string is copied before the BIO is freed.
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string pem_of(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no password: the key is written unencrypted and can be read back without a
  // prompt.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// Looks behind each line break, which skips the request line. The name must match in case and be
// followed directly by a colon; an absent header gives an empty string.
std::string header_value(const std::string& request, const std::string& name) {
  size_t pos = 0;
  while ((pos = request.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    if (request.compare(pos, name.size() + 1, name + ":") == 0) {
      size_t b = pos + name.size() + 1;
      while (b < request.size() && request[b] == ' ') ++b;
      return request.substr(b, request.find("\r\n", b) - b);
    }
  }
  return {};
}

}  // namespace

Pki make_pki(const std::string& folder, bool trusted_by_nobody) {
  Key ca_key(EVP_EC_gen("P-256"));
  check(ca_key != nullptr, "ca key");
  Cert ca = make_cert(ca_key.get(), "Tamsel test CA", nullptr, ca_key.get(), true);
  Key other_key(EVP_EC_gen("P-256"));
  Cert other = make_cert(other_key.get(), "Stranger CA", nullptr, other_key.get(), true);
  Key server_key(EVP_EC_gen("P-256"));
  Cert server = trusted_by_nobody ? make_cert(server_key.get(), "www.tamsel.invalid", other.get(), other_key.get(), false)
                                  : make_cert(server_key.get(), "www.tamsel.invalid", ca.get(), ca_key.get(), false);
  Pki pki;
  pki.ca_file = folder + "/test-ca.pem";
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(pki.ca_file) << pem_of(ca.get());
  pki.cert_pem = pem_of(server.get());
  pki.key_pem = pem_of(server_key.get());
  return pki;
}

TlsServer::TlsServer(const Pki& pki, Handler handler) : handler_(std::move(handler)) {
  // Applies to the whole process. Writing to a connection that the client has already closed would
  // otherwise end the test program.
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  check(ctx != nullptr, "ctx");
  ctx_ = ctx;
  BIO* cb = BIO_new_mem_buf(pki.cert_pem.data(), static_cast<int>(pki.cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(pki.key_pem.data(), static_cast<int>(pki.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  check(cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1, "server cert");
  // The context holds its own references, so these are released here.
  X509_free(cert);
  EVP_PKEY_free(key);

  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, which getsockname reads back below.
  addr.sin_port = 0;
  check(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(listen(listen_fd_, 16) == 0, "listen");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because serve uses the context and the socket at once. Clients connecting
  // earlier wait in the listen queue.
  thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
  stop_ = true;
  // The thread must have ended before the sockets and the context it uses are released.
  thread_.join();
  for (int fd : silent_fds_) close(fd);
  close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<std::string> TlsServer::requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<std::string> TlsServer::raw_requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return raw_;
}

void TlsServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Wakes every 50 ms so that stop_ is noticed even when nobody connects.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // With a single thread, a client that connects and then says nothing would hold up the others
    // and the destructor; after 5 seconds the blocked read or write fails.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    handle(fd);
  }
}

void TlsServer::handle(int fd) {
  // A silent server: the connection stays open and nothing is ever sent.
  if (silent_) {
    // Kept open until the destructor. Closing it would tell the client at once that the connection
    // is over, and its timeout would go untested.
    silent_fds_.push_back(fd);
    return;
  }
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  // When the client rejects the certificate, the handshake fails and nothing is logged.
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    size_t sp1 = request.find(' ');
    size_t sp2 = request.find(' ', sp1 + 1);
    if (sp1 != std::string::npos && sp2 != std::string::npos) {
      // For "GET /run HTTP/1.1" the blanks are at 3 and 8, which gives the four characters "/run".
      std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string host = header_value(request, "Host");
      host = host.substr(0, host.find(':'));
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(host + path);
        raw_.push_back(request);
      }
      Reply r = handler_(host, path);
      std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                        std::to_string(r.body.size()) + "\r\nConnection: close\r\n";
      if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
      out += "\r\n" + r.body;
      SSL_write(ssl, out.data(), static_cast<int>(out.size()));
      SSL_shutdown(ssl);
    }
  }
  // A failed handshake leaves entries in this thread's error queue, which could be mistaken for
  // errors of the next connection.
  ERR_clear_error();
  SSL_free(ssl);
  close(fd);
}

void point_client_at(const TlsServer& server, const Pki& pki, long total_timeout_ms) {
  // Starts from fresh options, so routes and limits set earlier are dropped.
  platform::HttpsOptions o;
  o.ca_file = pki.ca_file;
  for (const char* h : kHosts) o.connect_to.push_back(std::string(h) + ":443:127.0.0.1:" + std::to_string(server.port()));
  o.connect_timeout_ms = total_timeout_ms;
  o.total_timeout_ms = total_timeout_ms;
  platform::set_https_options(o);
}

int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 here, so the system picks a free port.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // bound, never listened on: connections are refused
  return ntohs(addr.sin_port);
}

}  // namespace testnet
