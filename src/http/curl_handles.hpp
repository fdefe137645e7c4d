/*
 * Ties each libcurl object to one C++ owner that frees it with the matching curl call. The two
 * handle types are unique_ptr aliases, and the header list is a move-only class because appending
 * can change its head pointer.
 */
#pragma once

// Owning wrappers for libcurl handles.

#include <memory>
#include <string>
#include <utility>

#include <curl/curl.h>

namespace parvel::http {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// A curl_slist of header lines.
class HeaderLines {
public:
    HeaderLines() = default;
    HeaderLines(HeaderLines&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    HeaderLines& operator=(HeaderLines&& other) noexcept {
        // The old list goes to other, whose destructor frees it.
        std::swap(list_, other.list_);
        return *this;
    }
    ~HeaderLines() { curl_slist_free_all(list_); }

    // False when curl cannot allocate the line.
    bool append(const std::string& line) {
        auto* next = curl_slist_append(list_, line.c_str());
        if (!next) {
            return false;
        }
        // Stored only on success, so a failed append leaves the earlier lines owned and intact.
        list_ = next;
        return true;
    }
    [[nodiscard]] curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

} // namespace parvel::http
