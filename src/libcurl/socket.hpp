// libcurl opens its connections' sockets without close-on-exec; this opener, set as
// CURLOPT_OPENSOCKETFUNCTION, gives them the flag, so no child started meanwhile inherits one.
#pragma once

#include <curl/curl.h>

#include "platform/descriptors.hpp"

namespace ardenfell {

inline curl_socket_t open_close_on_exec_socket(void*, curlsocktype, curl_sockaddr* address) {
    const int fd = platform::open_socket(address->family, address->socktype, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

inline void use_close_on_exec_sockets(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_close_on_exec_socket);
}

}  // namespace ardenfell
