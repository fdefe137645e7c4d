#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "http/client.hpp"
#include "http/sync.hpp"
#include "http/upload.hpp"
#include "runtime/signal.hpp"

namespace parvel::http {

// A response body held for http_read: the transfer delivering it, cancelled when nobody can
// read it any more.
class ResponseBody {
public:
    explicit ResponseBody(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
    ~ResponseBody() { transfer_->cancel(); }
    ResponseBody(const ResponseBody&) = delete;
    ResponseBody& operator=(const ResponseBody&) = delete;
    Transfer& transfer() { return *transfer_; }

private:
    std::shared_ptr<Transfer> transfer_;
};

struct BodySlot {
    std::optional<std::string> pending_error;
    std::unique_ptr<ResponseBody> stream;
};

// Everything the bridge keeps for one request id. Shared: a command that looked it up keeps it
// alive after the table lets it go.
struct Exchange {
    explicit Exchange(const asio::any_io_executor& ex);

    Signal cancel;
    std::atomic<bool> finished{false};

    // The sending end of the upload channel, used and ended by http_write.
    AsyncMutex upload_lock;
    std::shared_ptr<UploadChannel> upload; // guarded by upload_lock

    // The receiving end, taken once by http_request for a streamed body.
    std::shared_ptr<UploadChannel> take_upload_source();

    // Absent until a readable head is stored.
    AsyncMutex body_lock;
    std::optional<BodySlot> body; // guarded by body_lock

private:
    std::mutex source_mutex_;
    std::shared_ptr<UploadChannel> upload_source_;
};

// Request id to record, behind one mutex that is held for single map operations only.
class Exchanges {
public:
    explicit Exchanges(asio::any_io_executor ex) : executor_(std::move(ex)) {}

    std::shared_ptr<Exchange> open(std::uint32_t id);
    std::shared_ptr<Exchange> get(std::uint32_t id) const;
    // Takes the record out when it is still this one (a later record under the id stays).
    void remove(std::uint32_t id, const std::shared_ptr<Exchange>& record);
    void abort_all();
    std::size_t size() const;

private:
    asio::any_io_executor executor_;
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<Exchange>> records_;
};

} // namespace parvel::http
