// The type-checking macros would stand where these functions are defined.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "lazy_libs/lazy_library.h"

namespace {
// The versioned name handed to dlopen. All the stubs here use it, so they resolve from one loaded
// library.
constexpr const char* kCurl = "libcurl.so.4";
}

// The static pointer in each stub is set on its first call, and threads arriving together wait
// until it is set. Later calls only go through the pointer.
QEL_LAZY_STUB(kCurl, CURLcode, curl_global_init, (long flags), (flags))
QEL_LAZY_STUB(kCurl, CURL*, curl_easy_init, (void), ())
QEL_LAZY_STUB(kCurl, void, curl_easy_cleanup, (CURL * curl), (curl))
QEL_LAZY_STUB(kCurl, CURLcode, curl_easy_pause, (CURL * curl, int bitmask), (curl, bitmask))
QEL_LAZY_STUB(kCurl, const char*, curl_easy_strerror, (CURLcode code), (code))
QEL_LAZY_STUB(kCurl, CURLM*, curl_multi_init, (void), ())
QEL_LAZY_STUB(kCurl, CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
QEL_LAZY_STUB(kCurl, CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* curl), (multi, curl))
QEL_LAZY_STUB(kCurl, CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* curl), (multi, curl))
QEL_LAZY_STUB(kCurl, CURLMsg*, curl_multi_info_read, (CURLM * multi, int* queued), (multi, queued))
QEL_LAZY_STUB(kCurl, CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
QEL_LAZY_STUB(kCurl, CURLMcode, curl_multi_poll,
              (CURLM * multi, struct curl_waitfd extra[], unsigned int count, int timeout_ms, int* ret),
              (multi, extra, count, timeout_ms, ret))
QEL_LAZY_STUB(kCurl, const char*, curl_multi_strerror, (CURLMcode code), (code))

// The variadic two take one value after the option, of the type the option's number says
// (libcurl reads it back the same way).
extern "C" CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  // The macro cannot pass on an ellipsis, so the value is read here and handed over with its type.
  static const auto real = reinterpret_cast<decltype(&::curl_easy_setopt)>(qel::lazy::symbol(kCurl, "curl_easy_setopt"));
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  // Option numbers are grouped by value type. CURLOPT_TIMEOUT (13) is below 10000 and reads a
  // long, CURLOPT_INFILESIZE_LARGE (30115) lies from 30000 up to 40000 and reads a curl_off_t, and
  // CURLOPT_URL (10002) falls to the last branch as a pointer. Reading another type than the
  // caller passed is undefined behaviour, so the order of these tests matters.
  if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = real(curl, option, va_arg(ap, long));
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    rc = real(curl, option, va_arg(ap, curl_off_t));
  else
    rc = real(curl, option, va_arg(ap, void*));  // data, function and blob pointers
  va_end(ap);
  return rc;
}

extern "C" CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  static const auto real = reinterpret_cast<decltype(&::curl_easy_getinfo)>(qel::lazy::symbol(kCurl, "curl_easy_getinfo"));
  va_list ap;
  va_start(ap, info);
  // Whatever the result type, the caller passes a pointer to it, such as long* or char**, so one
  // pointer read serves them all.
  CURLcode rc = real(curl, info, va_arg(ap, void*));  // always where to write the answer
  va_end(ap);
  return rc;
}
