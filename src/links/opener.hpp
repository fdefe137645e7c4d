#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace parvel::links {

// Opens a URL with the handler the user's system has registered for its scheme (the browser,
// the mail program, a messenger). One realization per platform (linux/, windows/).
class Opener {
public:
    virtual ~Opener() = default;
    // Answers once the handler is started; never waits for it. The error is the system's text.
    [[nodiscard]] virtual std::expected<void, std::string> open(std::string_view url) = 0;
};

// The platform's opener.
std::unique_ptr<Opener> system_opener();

} // namespace parvel::links
