#pragma once
// What a fallible call answers: done, or why not, in words a person reads
// after the program's name. Never to be dropped unread.

#include <string>
#include <utility>

namespace rosette {

class [[nodiscard]] Status {
public:
    static Status done() { return Status{}; }
    static Status failed(std::string why) { return Status{std::move(why)}; }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& why() const { return why_; }  // empty when ok

private:
    Status() = default;
    explicit Status(std::string why) : failed_(true), why_(std::move(why)) {}

    bool failed_ = false;
    std::string why_;
};

}  // namespace rosette
