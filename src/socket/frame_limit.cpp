/*
 * Scans received WebSocket bytes for frames that announce more payload than allowed. feed() moves
 * through the upgrade response, then alternates between frame headers and payloads, and keeps its
 * place between calls, so a chunk may end anywhere. One oversized frame fails the scanner for
 * good.
 */
#include "socket/frame_limit.hpp"

#include <algorithm>
#include <string>

namespace parvel::socket {

const boost::system::error_category& frame_limit_category() {
// error_category's destructor is protected and non-virtual by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
    class Category final : public boost::system::error_category {
    public:
        const char* name() const noexcept override { return "parvel.websocket"; }
        std::string message(int) const override {
            return "The WebSocket frame exceeded the locally configured limit";
        }
    };
#pragma GCC diagnostic pop
    // An error_code points to its category, so this object has to outlive the codes made from it.
    static const Category category;
    return category;
}

bool FrameLimitScanner::feed(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t end_of_head[] = {'\r', '\n', '\r', '\n'};
    std::size_t i = 0;
    while (!failed_ && i < size) {
        switch (state_) {
        // A mismatched '\r' may itself begin the ending, so it counts as 1: "\r\r\n\r\n" gives 1,
        // 1, 2, 3, 4.
        case State::response:
            // The upgrade response ends with an empty line; frames follow it.
            crlf_matched_ = data[i] == end_of_head[crlf_matched_] ? crlf_matched_ + 1
                            : data[i] == '\r'                     ? 1
                                                                  : 0;
            ++i;
            if (crlf_matched_ == 4) {
                state_ = State::header;
            }
            break;
        case State::header: {
            header_[header_have_++] = data[i++];
            if (header_have_ == 2) {
                // A second byte of 0xFE means masked with length code 126: 2 + 2 + 4 = 8 header
                // bytes. The largest sum, 2 + 8 + 4, just fills header_.
                std::uint8_t len7 = header_[1] & 0x7F;
                header_need_ = 2 +
                               (len7 == 126   ? 2
                                : len7 == 127 ? 8
                                              : 0) +
                               ((header_[1] & 0x80) ? 4 : 0);
            }
            if (header_have_ < header_need_) {
                break;
            }
            // Extended lengths are big-endian: bytes 01 00 give 256.
            std::uint64_t length = header_[1] & 0x7F;
            if (length >= 126) {
                std::size_t bytes = length == 126 ? 2 : 8;
                length = 0;
                for (std::size_t k = 0; k < bytes; ++k) {
                    length = (length << 8) | header_[2 + k];
                }
            }
            // Decided from the header alone, before any payload is scanned; a length equal to the
            // limit passes.
            if (length > limit_) {
                failed_ = true;
                break;
            }
            header_have_ = 0;
            header_need_ = 2;
            payload_left_ = length;
            state_ = payload_left_ > 0 ? State::payload : State::header;
            break;
        }
        case State::payload: {
            // With 10 payload bytes left and 4 in the chunk, 4 are skipped and 6 wait for the next
            // call.
            auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, size - i));
            i += skip;
            payload_left_ -= skip;
            if (payload_left_ == 0) {
                state_ = State::header;
            }
            break;
        }
        }
    }
    return !failed_;
}

} // namespace parvel::socket
