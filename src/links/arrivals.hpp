#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace parvel::links {

// Two first-in first-out queues of what arrived for the web client to pull: deep links (whole
// URLs) and opened paths (from clicked notifications). Each has its own lock.
class Arrivals {
public:
    void push_link(std::string url);
    void push_opened(std::string path);
    // Everything waiting, oldest first; the queue is left empty.
    std::vector<std::string> take_links();
    std::vector<std::string> take_opened();

private:
    struct Queue {
        std::mutex mutex;
        std::deque<std::string> items;
        void push(std::string item);
        std::vector<std::string> take();
    };
    Queue links_;
    Queue opened_;
};

} // namespace parvel::links
