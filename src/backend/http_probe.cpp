/*
 * Probes an HTTP URL with libcurl without freezing the window. The single GET runs on a multi
 * handle that is driven in short polls, and the caller's event pump runs between polls. pump_for
 * gives a plain wait the same shape by sleeping in slices no longer than the pump interval. Both
 * call the pump on the calling thread.
 */
#include "backend/http_probe.h"

#include <curl/curl.h>

#include <memory>
#include <thread>

namespace zv {
namespace {

constexpr auto kPumpInterval = std::chrono::milliseconds(4);

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

std::optional<long> http_get_status(const std::string& url, std::chrono::milliseconds limit,
                                    const EventPump& pump) {
  // Global initialisation happens once per process, on the first call; if it failed, every later
  // call returns nullopt without retrying.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return std::nullopt;
  std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return std::nullopt;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");  // the service is on loopback
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &discard);
  curl_multi_add_handle(multi.get(), easy.get());

  int running = 1;
  while (running > 0) {
    // A multi-handle error ends the loop early; the result is then read from whatever messages are
    // queued.
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) break;
    // Waits at most 4 ms for socket activity, so the pump runs at least that often while the
    // request is open.
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kPumpInterval.count()), nullptr);
    if (pump) pump();
  }

  std::optional<long> status;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
    // Only a transfer that finished without a curl error yields a status, and any HTTP code
    // counts, even 500; a timeout or a refused connection leaves nullopt.
    if (message->msg == CURLMSG_DONE && message->data.result == CURLE_OK) {
      long code = 0;
      curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
      status = code;
    }
  }
  curl_multi_remove_handle(multi.get(), easy.get());
  return status;
}

void pump_for(std::chrono::milliseconds duration, const EventPump& pump) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < until;
       now = std::chrono::steady_clock::now()) {
    if (pump) pump();
    // The last slice is cut to the time left, e.g. with 2 ms remaining it sleeps 2 ms rather than
    // 4. A zero duration returns without calling the pump.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPumpInterval, until - now));
  }
}

}  // namespace zv
