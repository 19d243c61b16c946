/*
 * Performs HTTP GETs against the update registry with libcurl's multi interface, so waiting
 * happens in short poll slices with the caller's event pump run between them. get drives one
 * Transfer per hop until a final response head arrives, following redirects itself and sending
 * Basic authorization only on a first hop to the registry's origin. The last Transfer then belongs
 * to the RegistryRequest. read takes body bytes from that Transfer's pending buffer, and on_body
 * pauses the connection while the buffer is full, so memory stays near kPendingLimit.
 */
#include "update/registry_request.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace zv::update {
namespace {

using Clock = std::chrono::steady_clock;

// What the transfer may hold back from the reader before it pauses the connection.
constexpr std::size_t kPendingLimit = 256 * 1024;
// Each step waits at most this long in curl_multi_poll before running the pump.
constexpr int kWaitSliceMs = 4;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::string basic_authorization(const RegistrySettings& settings) {
  const std::string credentials = settings.user + ":" + settings.token;
  // EVP_EncodeBlock writes 4 characters for each started 3 input bytes, plus a terminating NUL
  // that the resize drops: "u:t" gives 4 characters.
  std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(credentials.data()),
                                     static_cast<int>(credentials.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return "Authorization: Basic " + encoded;
}

}  // namespace

std::string origin_of(const std::string& url) {
  CURLU* parsed = curl_url();
  std::string origin;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = lower(scheme) + "://" + lower(host) + ":" + port;
    }
    // curl_free accepts null, so parts that were never fetched are released the same way.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return origin;
}

// One hop of the request on a multi handle, so that waiting can keep the window painting.
struct RegistryRequest::Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers_out = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  std::map<std::string, std::string> headers;  // lower-case names
  // Set by on_header at the blank line that ends a head with status 200 or more; an interim 1xx
  // head does not count.
  bool head_complete = false;
  // Set by step once curl reports the transfer finished; result then holds its outcome.
  bool done = false;
  CURLcode result = CURLE_OK;
  std::string pending;  // body bytes received, not yet read
  // True while curl holds the connection paused by on_body.
  bool paused = false;
  // Shared by every hop of one get, so redirects do not extend the overall limit.
  Clock::time_point deadline;
  EventPump pump;

  // The easy handle leaves the multi handle before either is cleaned up.
  ~Transfer() {
    if (easy) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers_out);
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      t->headers.clear();  // a new response head (after an interim answer)
    } else if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200) t->head_complete = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      // Header names are trimmed and lower-cased and values trimmed; a repeated name keeps its
      // last value.
      t->headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    // Pauses only once the buffer is already at the limit, so pending can exceed kPendingLimit by
    // one chunk.
    if (t->pending.size() >= kPendingLimit) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again after the reader caught up
    }
    t->pending.append(data, size * count);
    return size * count;
  }

  bool start(const std::string& url, const std::optional<std::string>& authorization) {
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (!multi || !easy) return false;
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, by hand
    // Each hop gets what remains of the shared deadline, at least 1 ms, so an expired deadline
    // still times out; a value of 0 would mean no limit to libcurl.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(remaining)));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only http and https are allowed, both for the first URL and for any redirect target that get
    // follows.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "zelvar-desktop");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
    if (authorization) {
      headers_out = curl_slist_append(headers_out, authorization->c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_out);
    }
    return curl_multi_add_handle(multi, easy) == CURLM_OK;
  }

  // Moves the transfer on, waiting a few milliseconds at most, and lets the window paint.
  void step() {
    // Resumes once read has drained the buffer below the limit; curl then delivers again the chunk
    // that was refused.
    if (paused && pending.size() < kPendingLimit) {
      paused = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    while (true) {
      int queued = 0;
      CURLMsg* message = curl_multi_info_read(multi, &queued);
      if (!message) break;
      if (message->msg == CURLMSG_DONE) {
        done = true;
        result = message->data.result;
      }
    }
    // Polling is skipped once the transfer is done, so the final step returns at once.
    if (!done) curl_multi_poll(multi, nullptr, 0, kWaitSliceMs, nullptr);
    if (pump) pump();
  }

  std::string failure_text() const {
    // Uses libcurl's detailed message when it wrote one, otherwise the generic text for result.
    return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(result));
  }
};

Result<std::unique_ptr<RegistryRequest>> RegistryRequest::get(const std::string& url,
                                                              const RegistrySettings& settings,
                                                              const RequestOptions& options) {
  using R = Result<std::unique_ptr<RegistryRequest>>;
  // As a function-local static, curl_global_init runs once per process, and its failure is
  // remembered for every later call.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return R::error("HTTP-Fehler: libcurl konnte nicht starten");

  const auto deadline = Clock::now() + options.limit;
  const std::string registry_origin = origin_of(settings.base_url);
  std::string current = url;
  // Each iteration is one hop with a fresh Transfer; the previous hop's Transfer is destroyed when
  // the loop moves on.
  for (int redirects = 0;; ++redirects) {
    auto transfer = std::make_unique<Transfer>();
    transfer->deadline = deadline;
    transfer->pump = options.pump;
    std::optional<std::string> authorization;
    // redirects == 0 keeps credentials off any hop reached by a redirect, even one leading back to
    // the registry.
    if (redirects == 0 && settings.has_credentials() && !registry_origin.empty() &&
        origin_of(current) == registry_origin) {
      authorization = basic_authorization(settings);
    }
    if (!transfer->start(current, authorization)) {
      return R::error("HTTP-Fehler: libcurl konnte die Anfrage nicht anlegen");
    }
    while (!transfer->head_complete && !transfer->done) transfer->step();
    // The transfer ended without a complete final head, so curl's failure is reported.
    if (!transfer->head_complete) return R::error("HTTP-Fehler: " + transfer->failure_text());

    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    // CURLINFO_REDIRECT_URL gives the Location target resolved against the current URL, or stays
    // null when there is none.
    curl_easy_getinfo(transfer->easy, CURLINFO_REDIRECT_URL, &location);
    if (status >= 300 && status < 400 && location != nullptr) {
      // With max_redirects 5, five redirects are followed and a sixth Location answer fails.
      if (redirects == options.max_redirects) {
        return R::error("HTTP-Fehler: Maximum (" + std::to_string(options.max_redirects) +
                        ") redirects followed");
      }
      current = location;
      continue;
    }
    // A 3xx answer without a Location falls through and is handed back as a successful request.
    if (status >= 400) {
      return R::error("HTTP-Fehler: The requested URL returned error: " + std::to_string(status));
    }
    auto request = std::unique_ptr<RegistryRequest>(new RegistryRequest());
    request->transfer_ = std::move(transfer);
    request->status_ = status;
    return R::ok(std::move(request));
  }
}

RegistryRequest::~RegistryRequest() = default;

std::optional<std::string> RegistryRequest::header(std::string_view name) const {
  // The name is lower-cased to match the stored keys.
  const auto it = transfer_->headers.find(lower(name));
  if (it == transfer_->headers.end()) return std::nullopt;
  return it->second;
}

Result<std::size_t> RegistryRequest::read(std::span<char> buffer) {
  Transfer& t = *transfer_;
  while (t.pending.size() < buffer.size() && !t.done) t.step();
  // Bytes that arrived before a failure are handed out first, and the error is reported only once
  // pending is empty. A successful end with nothing left answers 0.
  if (t.pending.empty() && t.done && t.result != CURLE_OK) {
    return Result<std::size_t>::error(t.failure_text());
  }
  const std::size_t n = std::min(buffer.size(), t.pending.size());
  std::copy_n(t.pending.data(), n, buffer.data());
  t.pending.erase(0, n);
  return Result<std::size_t>::ok(n);
}

}  // namespace zv::update
