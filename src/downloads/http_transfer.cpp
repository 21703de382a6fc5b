#include "downloads/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

namespace qel::downloads {
namespace {

using Clock = std::chrono::steady_clock;

// One pass over the socket reads as long as data is there, which on a fast link is tens of MiB:
// beyond this much not yet taken, curl is paused, so the body waits in the socket, not in memory.
constexpr std::uint64_t kQueueLimit = 1 << 20;

CURL* easy(void* p) { return static_cast<CURL*>(p); }
CURLM* multi(void* p) { return static_cast<CURLM*>(p); }

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool name_is(std::string_view name, std::string_view want) {
  return std::equal(name.begin(), name.end(), want.begin(), want.end(),
                    [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}

}  // namespace

Result<std::unique_ptr<HttpTransfer>> HttpTransfer::create(const TransferLimits& limits) {
  // Global set-up is not safe to race, and transfers start on many threads.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail(curl_easy_strerror(global));

  std::unique_ptr<HttpTransfer> t(new HttpTransfer(limits));
  t->easy_ = curl_easy_init();
  t->multi_ = curl_multi_init();
  if (!t->easy_ || !t->multi_) return fail("out of memory");
  CURL* h = easy(t->easy_);
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_BUFFERSIZE, 524288L);
  set(CURLOPT_ERRORBUFFER, t->error_buffer_);
  // An HTTP client: other schemes (file:, ftp:, ...) are refused, also after a redirect.
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  // The overall limit is kept here rather than by curl, so that it can be lifted mid-transfer.
  set(CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
  set(CURLOPT_HEADERDATA, t.get());
  set(CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
  set(CURLOPT_WRITEDATA, t.get());
  if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));
  return t;
}

HttpTransfer::~HttpTransfer() {
  if (multi_ && easy_) curl_multi_remove_handle(multi(multi_), easy(easy_));
  if (easy_) curl_easy_cleanup(easy(easy_));
  if (multi_) curl_multi_cleanup(multi(multi_));
}

std::optional<TransferError> HttpTransfer::send(const std::string& url) {
  // curl reads the address as a C string: a NUL would have it fetch a shorter one.
  if (url.find('\0') != std::string::npos) return TransferError{false, curl_easy_strerror(CURLE_URL_MALFORMAT)};
  if (CURLcode rc = curl_easy_setopt(easy(easy_), CURLOPT_URL, url.c_str()); rc != CURLE_OK)
    return TransferError{false, curl_easy_strerror(rc)};
  if (CURLMcode rc = curl_multi_add_handle(multi(multi_), easy(easy_)); rc != CURLM_OK)
    return TransferError{false, curl_multi_strerror(rc)};
  started_ = last_data_ = Clock::now();
  pump(true);
  if (head_seen_) return std::nullopt;
  return error_of(result_);
}

BodyRead HttpTransfer::next_chunk() {
  pump(false);
  if (!chunks_.empty()) {
    BodyRead r{BodyRead::Chunk, std::move(chunks_.front()), {}};
    r.length = r.data.size();
    queued_ -= r.length;
    chunks_.pop_front();
    return r;
  }
  if (sunk_ > 0) return {BodyRead::Chunk, {}, {}, std::exchange(sunk_, 0)};
  if (read_timed_out_ || overall_timed_out_ || result_ != CURLE_OK) return {BodyRead::Failed, {}, error_of(result_)};
  return {BodyRead::End, {}, {}};
}

void HttpTransfer::set_body_sink(BodySink sink) {
  sink_ = std::move(sink);
  // What came in with the head goes first.
  for (; !chunks_.empty(); chunks_.pop_front()) {
    if (!sink_(chunks_.front())) {
      chunks_.clear();
      result_ = CURLE_WRITE_ERROR;
      done_ = true;
      return;
    }
    sunk_ += chunks_.front().size();
  }
  queued_ = 0;
}

void HttpTransfer::pump(bool want_head) {
  auto waiting = [&] { return !done_ && (want_head ? !head_seen_ : chunks_.empty() && sunk_ == 0); };
  while (waiting()) {
    chunk_open_ = false;
    if (paused_) {
      // What curl held back comes first, from within this call; the wait for it was not idle.
      paused_ = false;
      last_data_ = Clock::now();
      if (CURLcode rc = curl_easy_pause(easy(easy_), CURLPAUSE_CONT); rc != CURLE_OK) {
        result_ = rc;
        done_ = true;
        break;
      }
      if (!waiting()) break;
    }
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi(multi_), &running); mc != CURLM_OK) {
      std::snprintf(error_buffer_, sizeof error_buffer_, "%s", curl_multi_strerror(mc));
      result_ = CURLE_RECV_ERROR;
      done_ = true;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi(multi_), &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (done_ && result_ == CURLE_OK && !head_seen_) {
      // Ended without a blank line after the head (a bare answer); take what curl saw.
      curl_easy_getinfo(easy(easy_), CURLINFO_RESPONSE_CODE, &status_);
      head_seen_ = true;
    }
    if (!waiting()) break;

    // The read limit counts from the end of the connect phase, which has its own limit.
    auto now = Clock::now();
    if (!connected_) {
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(easy(easy_), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer > 0) {
        connected_ = true;
        last_data_ = std::max(last_data_, now);
      }
    }
    auto wait = std::chrono::milliseconds(1000);
    if (!overall_lifted_) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_);
      if (elapsed >= limits_.overall) {
        overall_timed_out_ = true;
        done_ = true;
        break;
      }
      wait = std::min(wait, limits_.overall - elapsed);
    }
    if (connected_) {
      auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_data_);
      if (idle >= limits_.read) {
        read_timed_out_ = true;
        done_ = true;
        break;
      }
      wait = std::min(wait, limits_.read - idle);
    }
    curl_multi_poll(multi(multi_), nullptr, 0, static_cast<int>(std::max<long long>(1, wait.count())), nullptr);
  }
}

TransferError HttpTransfer::error_of(int code) const {
  if (read_timed_out_)
    return {true, "no data for " + std::to_string(limits_.read.count()) + " ms"};
  if (overall_timed_out_)
    return {true, "not done within " + std::to_string(limits_.overall.count()) + " ms"};
  std::string text = error_buffer_[0] ? error_buffer_ : curl_easy_strerror(static_cast<CURLcode>(code));
  return {code == CURLE_OPERATION_TIMEDOUT, text};
}

std::size_t HttpTransfer::on_header(char* data, std::size_t size, std::size_t n, void* p) {
  auto* self = static_cast<HttpTransfer*>(p);
  self->last_data_ = Clock::now();
  self->header_line(std::string_view(data, size * n));
  return size * n;
}

void HttpTransfer::header_line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // A new response: an interim answer or a redirect came before it.
    status_ = 0;
    content_length_.reset();
    content_type_.reset();
    has_location_ = has_transfer_encoding_ = false;
    return;
  }
  std::string_view trimmed = trim_ows(line);
  if (trimmed.empty()) {
    curl_easy_getinfo(easy(easy_), CURLINFO_RESPONSE_CODE, &status_);
    bool interim = status_ < 200;
    bool followed = status_ >= 300 && status_ < 400 && has_location_;
    if (!interim && !followed) {
      // A length beside a transfer coding does not describe the body.
      if (has_transfer_encoding_) content_length_.reset();
      head_seen_ = true;
    }
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = line.substr(0, colon);
  std::string_view value = trim_ows(line.substr(colon + 1));
  if (name_is(name, "content-length")) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (ec == std::errc() && end == value.data() + value.size()) {
      content_length_ = v;
    } else {
      content_length_.reset();
    }
  } else if (name_is(name, "content-type")) {
    content_type_ = std::string(value);
  } else if (name_is(name, "location")) {
    has_location_ = true;
  } else if (name_is(name, "transfer-encoding")) {
    has_transfer_encoding_ = true;
  }
}

std::size_t HttpTransfer::on_body(char* data, std::size_t size, std::size_t n, void* p) {
  auto* self = static_cast<HttpTransfer*>(p);
  self->last_data_ = Clock::now();
  if (self->sink_) {
    if (!self->sink_(std::string_view(data, size * n))) return 0;
    self->sunk_ += size * n;
    return size * n;
  }
  if (self->queued_ >= kQueueLimit) {
    self->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // curl hands over at most 16 KiB per call; what one pass over the socket read is one chunk.
  if (self->chunk_open_) {
    self->chunks_.back().append(data, size * n);
  } else {
    self->chunks_.emplace_back(data, size * n);
    self->chunk_open_ = true;
  }
  self->queued_ += size * n;
  return size * n;
}

}  // namespace qel::downloads
