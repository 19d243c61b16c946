/*
 * Runs the Python registry script as a child process for one test and drives it over HTTP. The
 * constructor forks and execs the script, which writes its chosen port into a file in a private
 * temporary directory; the parent polls for that file and reads the port. routes() posts a new
 * route table and requests() fetches the recorded requests through control paths, using libcurl.
 * The destructor kills the child and deletes the directory.
 */
#include "registry_server.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace zv::testing {
namespace {

// libcurl write callback. It appends each received block to the string given as WRITEDATA and
// returns the full byte count, since any other return value makes curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Sends a POST with a JSON body when body is non-null and a GET otherwise. The header list is
// built either way and freed after the request. Proxies are disabled for every host, so the
// request goes straight to loopback. Any transport failure throws, but an HTTP error status does
// not.
std::string control(const std::string& url, const std::string* body) {
  CURL* curl = curl_easy_init();
  std::string answer;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  const CURLcode result = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (result != CURLE_OK) throw std::runtime_error("registry control failed: " + url);
  return answer;
}

}  // namespace

RegistryServer::RegistryServer(const std::filesystem::path& cert, const std::filesystem::path& key)
    : tls_(!cert.empty()) {
  char pattern[] = "/tmp/zv-registry-XXXXXX";
  dir_ = ::mkdtemp(pattern);
  const std::string port_file = (dir_ / "port").string();
  pid_ = ::fork();
  // In the child: move into a process group of its own, then exec. _exit(127) is reached only if
  // execl returns, which means it failed.
  if (pid_ == 0) {
    ::setpgid(0, 0);
    if (tls_) {
      ::execl("/usr/bin/python3", "python3", ZV_REGISTRY_SERVER_PATH, "--port-file",
              port_file.c_str(), "--tls", cert.c_str(), key.c_str(), nullptr);
    } else {
      ::execl("/usr/bin/python3", "python3", ZV_REGISTRY_SERVER_PATH, "--port-file",
              port_file.c_str(), nullptr);
    }
    ::_exit(127);
  }
  // Polls for up to 500 times 10 ms, about five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(port_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // If the file never appears or holds no number, port_ stays 0 and the constructor throws.
  std::ifstream(port_file) >> port_;
  if (port_ == 0) throw std::runtime_error("registry stand-in did not start");
}

RegistryServer::~RegistryServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove_all(dir_);
}

std::string RegistryServer::origin() const {
  // The scheme is https only when a certificate was given to the constructor.
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void RegistryServer::routes(const nlohmann::json& routes) {
  const std::string body = routes.dump();
  control("http://127.0.0.1:" + std::to_string(port_) + "/_routes", &body);
}

nlohmann::json RegistryServer::requests() {
  return nlohmann::json::parse(
      control("http://127.0.0.1:" + std::to_string(port_) + "/_requests", nullptr));
}

}  // namespace zv::testing
