// Owners of libcurl's easy and multi handles and header lists, and libcurl's one set-up for the process: the
// updater's GET and the firmware upload hold their handles the same way (the URL handle is in url.hpp).
#pragma once

#include <curl/curl.h>

#include <mutex>

#include "common/owned.hpp"

namespace ardenfell {

using CurlEasy = Owned<CURL, curl_easy_cleanup>;
using CurlMulti = Owned<CURLM, curl_multi_cleanup>;
using CurlSlist = Owned<curl_slist, curl_slist_free_all>;

// Sets libcurl up once for the whole process, before its first handle; thread-safe. A set-up that fails is
// tried again by curl_easy_init, which then gives no handle, and every caller reports that.
inline void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace ardenfell
