#include "save/drafts.hpp"

namespace parvel::save {

std::uint32_t Drafts::add(Draft draft) {
    const std::uint32_t id = next_.fetch_add(1, std::memory_order_relaxed);
    std::optional<Draft> replaced;
    {
        std::lock_guard lock(mutex_);
        // Only after 2^32 saves can an id come round again while its first draft is still
        // open; the older draft, abandoned by then, gives way. Its file closes outside the lock.
        auto [it, inserted] = drafts_.try_emplace(id, std::move(draft));
        if (!inserted) {
            replaced.emplace(std::exchange(it->second, std::move(draft)));
        }
    }
    return id;
}

std::optional<Draft> Drafts::take(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto node = drafts_.extract(id);
    if (node.empty()) {
        return std::nullopt;
    }
    return std::move(node.mapped());
}

void Drafts::put_back(std::uint32_t id, Draft draft) {
    std::lock_guard lock(mutex_);
    drafts_.insert_or_assign(id, std::move(draft));
}

std::size_t Drafts::size() const {
    std::lock_guard lock(mutex_);
    return drafts_.size();
}

} // namespace parvel::save
