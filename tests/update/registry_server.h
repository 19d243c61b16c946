#pragma once

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace zv::testing {

// The registry stand-in (registry_server.py) on a free loopback port, for one test.
class RegistryServer {
 public:
  // With a certificate and key it speaks HTTPS.
  explicit RegistryServer(const std::filesystem::path& cert = {},
                          const std::filesystem::path& key = {});
  ~RegistryServer();
  RegistryServer(const RegistryServer&) = delete;
  RegistryServer& operator=(const RegistryServer&) = delete;

  std::string origin() const;  // "http://127.0.0.1:<port>"
  // Replaces every route and forgets the requests seen so far.
  void routes(const nlohmann::json& routes);
  // The requests seen since the last call: method, path, authorization.
  nlohmann::json requests();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
  std::filesystem::path dir_;
};

}  // namespace zv::testing
