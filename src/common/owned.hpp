// Owning holders for a C library's handles: a std::unique_ptr that hands the pointer to the library's own
// free function, Owned<CURL, curl_easy_cleanup>. Every handle of libcurl, libzip and libcrypto is held this
// way.
#pragma once

#include <memory>

namespace ardenfell {

template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* handle) const {
        Free(handle);
    }
};

template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace ardenfell
