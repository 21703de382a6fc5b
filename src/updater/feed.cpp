/*
 * Builds the address an update check asks and turns the HTTP answer into an update, none, or an
 * error text. The answer passes the status check, JSON parsing, field checks and signature
 * decoding before its version is compared with the running one. The signature is only unpacked
 * here, not verified.
 */
#include "updater/feed.h"

#include <cstdint>
#include <vector>

#include "common/json.h"
#include "updater/minisign.h"

namespace qel::updater {
namespace {

// Splits at dots and reads each part's leading digits: "v1.10.3-beta" gives {1, 10, 3}, and "1..2"
// gives {1, 0, 2}.
std::vector<std::uint64_t> version_parts(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  if (v.empty()) return {0, 0, 0};
  std::vector<std::uint64_t> parts;
  while (true) {
    auto dot = v.find('.');
    auto part = v.substr(0, dot);
    std::uint64_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      // Sticks at the maximum instead of wrapping, so an overlong number never turns into a small
      // one.
      n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n * 10 + static_cast<unsigned>(c - '0');
    }
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

void replace_all(std::string& s, std::string_view what, const std::string& with) {
  // The search resumes behind the inserted text, so a value that contains the placeholder cannot
  // loop forever.
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// A missing or non-string field reads as empty, which the caller rejects for required fields and
// accepts for notes and date.
std::string text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  auto x = version_parts(a), y = version_parts(b);
  // Both lists get the longer length, so "1.2" equals "1.2.0"; numeric parts put "1.10" above
  // "1.9".
  x.resize(std::max(x.size(), y.size()), 0);
  y.resize(x.size(), 0);
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

std::string endpoint_url(std::string endpoint, const std::string& target, const std::string& arch,
                         const std::string& current_version) {
  replace_all(endpoint, "{{target}}", target);
  replace_all(endpoint, "{{arch}}", arch);
  replace_all(endpoint, "{{current_version}}", current_version);
  return endpoint;
}

Result<std::optional<UpdateInfo>> parse_update_answer(long status, std::string_view body,
                                                      std::string_view current_version) {
  if (status == 204 || (status == 200 && blank(body))) return std::optional<UpdateInfo>{};
  if (status != 200) return fail("检查更新失败: 更新服务返回 HTTP " + std::to_string(status));
  constexpr const char* kBad = "检查更新失败: 更新信息格式无效";
  auto json = parse_outside_json(body);
  if (json.is_discarded() || !json.is_object()) return fail(kBad);
  UpdateInfo info;
  info.version = text_field(json, "version");
  info.url = text_field(json, "url");
  auto signature = text_field(json, "signature");
  if (blank(info.version) || blank(info.url) || blank(signature)) return fail(kBad);
  if (info.url.rfind("https://", 0) != 0 && info.url.rfind("http://", 0) != 0) return fail(kBad);
  // The signature file itself, or (as update feeds usually carry it) its Base64.
  if (signature.rfind("untrusted comment:", 0) == 0) {
    info.signature = signature;
  } else if (auto decoded = decode_base64(signature)) {
    info.signature = *decoded;
  } else {
    return fail(kBad);
  }
  info.notes = text_field(json, "notes");
  info.date = text_field(json, "pub_date");
  // Compared last, so a malformed answer is an error even when its version is old.
  if (compare_versions(info.version, current_version) <= 0) return std::optional<UpdateInfo>{};
  return std::optional<UpdateInfo>{std::move(info)};
}

}  // namespace qel::updater
