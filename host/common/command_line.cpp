#include "host/common/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rosette {

std::optional<CommonWord> common_word(std::string_view arg, bool options_ended) {
    if (options_ended || !arg.starts_with('-') || arg == "-") return CommonWord::operand;
    if (arg == "--") return CommonWord::end_of_options;
    if (arg == "--help" || arg == "-h") return CommonWord::help;
    if (arg == "--version" || arg == "-V") return CommonWord::version;
    return std::nullopt;
}

std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '\'';
    out += s;
    out += '\'';
    return out;
}

int print_output(std::string_view program, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
    std::fprintf(stderr, "%.*s: cannot write standard output: %s\n", static_cast<int>(program.size()), program.data(),
                 std::strerror(errno));
    return exit_cannot_write;
}

int complain_of_usage(std::string_view program, const std::string& complaint) {
    std::fprintf(stderr, "%.*s: %s (try --help)\n", static_cast<int>(program.size()), program.data(), complaint.c_str());
    return exit_usage;
}

}  // namespace rosette
