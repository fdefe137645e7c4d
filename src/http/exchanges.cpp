/*
 * Keeps the table from request id to shared exchange record, and hands out each record's upload
 * receiving end once. Lookups return shared pointers, so a record removed here lives on while a
 * command still holds it.
 */
#include "http/exchanges.hpp"

#include <vector>

namespace parvel::http {

// Both ends are the same channel; upload_source_ copies upload, so it must stay declared after it.
Exchange::Exchange(const asio::any_io_executor& ex)
    : cancel(ex), upload_lock(ex), upload(std::make_shared<UploadChannel>(ex)), body_lock(ex),
      upload_source_(upload) {}

std::shared_ptr<UploadChannel> Exchange::take_upload_source() {
    std::lock_guard lock(source_mutex_);
    // The first caller gets the channel, later ones null.
    return std::exchange(upload_source_, nullptr);
}

std::shared_ptr<Exchange> Exchanges::open(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // A new id gets a null slot that is filled below; a known id returns its existing record.
    auto& slot = records_[id];
    if (!slot) {
        slot = std::make_shared<Exchange>(executor_);
    }
    return slot;
}

std::shared_ptr<Exchange> Exchanges::get(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    return it == records_.end() ? nullptr : it->second;
}

void Exchanges::remove(std::uint32_t id, const std::shared_ptr<Exchange>& record) {
    // Destroying a record can cancel its transfer, which should not happen under the mutex.
    std::shared_ptr<Exchange> dropped; // released after the lock
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    if (it != records_.end() && it->second == record) {
        dropped = std::move(it->second);
        records_.erase(it);
    }
}

void Exchanges::abort_all() {
    std::map<std::uint32_t, std::shared_ptr<Exchange>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(records_);
        for (auto& [id, record] : dropped) {
            record->cancel.set();
        }
    }
}

std::size_t Exchanges::size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

} // namespace parvel::http
