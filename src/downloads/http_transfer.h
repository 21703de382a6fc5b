#pragma once
// One GET over libcurl, read as a stream: the response head first, then the
// body chunk by chunk as it arrives. A new transfer (and so a new client) per call.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qel::downloads {

struct TransferLimits {
  std::chrono::milliseconds connect{15'000};
  // The longest wait for the next data of the response, head or body.
  std::chrono::milliseconds read{30'000};
  // The whole request including its body, unless lifted once the head is seen.
  std::chrono::milliseconds overall{180'000};
};

struct TransferError {
  bool timed_out = false;  // any of the three limits
  std::string description;
};

struct BodyRead {
  enum Kind { Chunk, End, Failed } kind;
  std::string data;         // Chunk, unless a body sink took it
  TransferError error;      // Failed
  std::uint64_t length = 0;  // Chunk: its bytes
};

// Takes each piece of the body as curl delivers it; false stops the transfer.
using BodySink = std::function<bool(std::string_view piece)>;

class HttpTransfer {
 public:
  // Builds the client; the error is the library's text.
  static Result<std::unique_ptr<HttpTransfer>> create(const TransferLimits& limits);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Sends the GET and waits for the head of the final response (redirects followed).
  std::optional<TransferError> send(const std::string& url);

  long status() const { return status_; }
  // The declared body length, none when the response declares none.
  std::optional<std::uint64_t> content_length() const { return content_length_; }
  // The raw Content-Type value, none when the header is absent.
  const std::optional<std::string>& content_type() const { return content_type_; }

  BodyRead next_chunk();
  // From now on the body goes to `sink` as it arrives, without a copy; a chunk then
  // carries only its length. A false return from the sink ends the body as failed.
  void set_body_sink(BodySink sink);

  // Drops the overall limit for the rest of the body; the read limit stays.
  void lift_overall_limit() { overall_lifted_ = true; }

 private:
  explicit HttpTransfer(const TransferLimits& limits) : limits_(limits) {}
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* self);
  void header_line(std::string_view line);
  // Runs the transfer until a chunk is queued, the head is seen or it ends.
  void pump(bool want_head);
  TransferError error_of(int code) const;

  TransferLimits limits_;
  void* easy_ = nullptr;
  void* multi_ = nullptr;
  char error_buffer_[256] = {};

  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_data_;
  bool overall_lifted_ = false;
  bool overall_timed_out_ = false;
  bool connected_ = false;
  bool head_seen_ = false;
  bool done_ = false;
  bool read_timed_out_ = false;
  int result_ = 0;
  std::deque<std::string> chunks_;
  std::uint64_t queued_ = 0;  // bytes in chunks_
  bool paused_ = false;       // curl holds the next data back until chunks_ is taken
  bool chunk_open_ = false;   // the last chunk is still being filled by this pass
  BodySink sink_;
  std::uint64_t sunk_ = 0;  // bytes the sink took since the last chunk

  // Header lines of the response being read; redirects and interim answers reset them.
  long status_ = 0;
  std::optional<std::uint64_t> content_length_;
  std::optional<std::string> content_type_;
  bool has_location_ = false;
  bool has_transfer_encoding_ = false;
};

}  // namespace qel::downloads
