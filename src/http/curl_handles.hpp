#pragma once

// Owners of libcurl handles.

#include <string>

#include <curl/curl.h>

#include "core/handle.hpp"

namespace parvel::http {

using EasyHandle = core::Handle<CURL*, curl_easy_cleanup>;
using MultiHandle = core::Handle<CURLM*, curl_multi_cleanup>;
using ShareHandle = core::Handle<CURLSH*, curl_share_cleanup>;

// A curl_slist of header lines.
class HeaderLines {
public:
    // False when curl cannot allocate the line.
    bool append(const std::string& line) {
        auto* next = curl_slist_append(list_.get(), line.c_str());
        if (!next) {
            return false;
        }
        static_cast<void>(list_.release()); // the longer list holds the old one
        list_.reset(next);
        return true;
    }
    [[nodiscard]] curl_slist* get() const { return list_.get(); }

private:
    core::Handle<curl_slist*, curl_slist_free_all> list_;
};

} // namespace parvel::http
