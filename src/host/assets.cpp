/*
 * Turns request paths into decompressed files ready to serve. AssetTable indexes the embedded
 * entries by path without copying them; serve normalizes the request path, looks it up with
 * index.html as the fallback, unpacks the brotli data and labels the body through mime_type. A
 * listed extension decides the type, otherwise sniff judges the leading bytes. Nothing is cached,
 * so each successful serve decompresses afresh.
 */
#include "host/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace qel::host {

// raw_size must be the exact decompressed length. It goes in as the buffer's capacity and comes
// back as the bytes written, so corrupt data and a wrong length both give nullopt, not a padded
// body.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size,
                                             std::size_t raw_size) {
  std::string out(raw_size, '\0');
  std::size_t decoded = raw_size;
  if (BrotliDecoderDecompress(size, data, &decoded, reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != raw_size)
    return std::nullopt;
  return out;
}

namespace {

// Keys are lower case because mime_type lowers the extension before comparing. Keep the count
// equal to the rows: a larger one leaves empty keys, which match a name ending in a dot.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kByExtension{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"txt", "text/plain"},
}};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string sniff(std::string_view c) {
  if (starts_with(c, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(c, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with(c, "GIF87a") || starts_with(c, "GIF89a")) return "image/gif";
  // RIFF also wraps other formats, so the tag at offset 8 decides.
  if (c.size() >= 12 && starts_with(c, "RIFF") && c.substr(8, 4) == "WEBP") return "image/webp";
  if (starts_with(c, "wOF2")) return "font/woff2";
  if (starts_with(c, "wOFF")) return "font/woff";
  // The explicit length keeps the leading NUL; without it the prefix would be empty and match
  // everything.
  if (starts_with(c, std::string_view("\0asm", 4))) return "application/wasm";
  std::string head = lower(c.substr(0, 256));
  auto first = head.find_first_not_of(" \t\r\n");
  std::string_view h = first == std::string::npos ? std::string_view() : std::string_view(head).substr(first);
  if (starts_with(h, "<!doctype html") || starts_with(h, "<html")) return "text/html";
  if (starts_with(h, "<svg") || (starts_with(h, "<?xml") && head.find("<svg") != std::string::npos))
    return "image/svg+xml";
  if (starts_with(h, "{") || starts_with(h, "[")) return "application/json";
  // Bytes from 0x80 up pass, so UTF-8 counts as text, and so does empty content.
  bool text = std::all_of(c.begin(), c.begin() + static_cast<long>(std::min<std::size_t>(c.size(), 512)),
                          [](unsigned char b) { return b >= 0x20 || b == '\n' || b == '\r' || b == '\t'; });
  return text ? "text/plain" : "application/octet-stream";
}

}  // namespace

std::string mime_type(std::string_view path, std::string_view content) {
  // Only the last segment counts: "/v1.2/readme" has no extension and is sniffed.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = lower(name.substr(dot + 1));
    for (const auto& [e, m] : kByExtension) {
      if (e == ext) {
        std::string mime(m);
        if (starts_with(mime, "text/") || mime == "application/json") mime += ";charset=utf-8";
        return mime;
      }
    }
  }
  std::string mime = sniff(content);
  if (starts_with(mime, "text/") || mime == "application/json") mime += ";charset=utf-8";
  return mime;
}

// Keys and pointers refer into the span's storage, which must outlive the table. For a duplicate
// path the first entry stays.
AssetTable::AssetTable(std::span<const EmbeddedAsset> assets) {
  for (const auto& a : assets) by_path_.emplace(a.path, &a);
}

namespace {
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // "%20" becomes one space, while "%2" at the end or "%zz" stays as written. The digit checks
    // also keep std::stoi from throwing.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}
}  // namespace

std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  // The query is cut before decoding, so an encoded "%3F" stays part of the name.
  std::string_view p = request_path.substr(0, request_path.find_first_of("?#"));
  std::string key = percent_decode(p);
  if (key.empty() || key[0] != '/') key.insert(key.begin(), '/');
  auto it = by_path_.find(key);
  if (it == by_path_.end()) it = by_path_.find("/index.html");
  if (it == by_path_.end()) return std::nullopt;
  const EmbeddedAsset& a = *it->second;
  auto body = brotli_decompress(a.data, a.size, a.raw_size);
  if (!body) return std::nullopt;
  // The type follows the entry's path, not the request's, so a route answered by index.html is
  // still text/html.
  std::string mime = mime_type(a.path, *body);
  return ServedAsset{std::move(mime), std::move(*body)};
}

}  // namespace qel::host
