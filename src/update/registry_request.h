#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "app/result.h"
#include "backend/http_probe.h"
#include "update/registry_settings.h"

namespace zv::update {

struct RequestOptions {
  std::chrono::milliseconds limit{15000};  // from the first connect to the last body byte
  int max_redirects = 5;
  EventPump pump;  // keeps the window painting while the request waits
};

// One GET through which every registry exchange goes. Authorization is sent only to the
// registry's own scheme, host and port, and never on a request that follows a redirect.
// Failures, and answers with a status of 400 or more, read "HTTP-Fehler: <description>".
class RegistryRequest {
 public:
  static Result<std::unique_ptr<RegistryRequest>> get(const std::string& url,
                                                      const RegistrySettings& settings,
                                                      const RequestOptions& options);
  ~RegistryRequest();

  long status() const { return status_; }
  // The value of a response header (name in any case), the last one when repeated.
  std::optional<std::string> header(std::string_view name) const;

  // Fills `buffer` as far as the body allows (waiting for more while the window keeps painting)
  // and answers how much it holds; 0 once the body has ended.
  Result<std::size_t> read(std::span<char> buffer);

  struct Transfer;  // the libcurl side

 private:
  RegistryRequest() = default;
  std::unique_ptr<Transfer> transfer_;
  long status_ = 0;
};

// "scheme://host:port" with the scheme's default port filled in; empty for an unusable URL.
std::string origin_of(const std::string& url);

}  // namespace zv::update
