#include "links/arrivals.hpp"

namespace parvel::links {

void Arrivals::Queue::push(std::string item) {
    std::lock_guard lock(mutex);
    items.push_back(std::move(item));
}

std::vector<std::string> Arrivals::Queue::take() {
    std::deque<std::string> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(items);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

void Arrivals::push_link(std::string url) {
    links_.push(std::move(url));
}
void Arrivals::push_opened(std::string path) {
    opened_.push(std::move(path));
}
std::vector<std::string> Arrivals::take_links() {
    return links_.take();
}
std::vector<std::string> Arrivals::take_opened() {
    return opened_.take();
}

} // namespace parvel::links
