#pragma once
// What both programs' command lines share: --help, --version and "--" read
// the same way, and answered the same way. Help and the version are output
// too: one that cannot be written is a failure, with a message.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace rosette {

struct HelpWanted {};
struct VersionWanted {};

// A program's options, a request for help or the version, or a one-line complaint.
template <class Options>
using ParsedOptions = std::variant<Options, HelpWanted, VersionWanted, std::string>;

// The words every program reads alike; nullopt: an option of the program's own.
enum class CommonWord { help, version, end_of_options, operand };
std::optional<CommonWord> common_word(std::string_view arg, bool options_ended);

// Built by appending: GCC 12's "const char* + string&&" trips a false -Wrestrict at -O3.
std::string quoted(std::string_view s);

struct ProgramText {
    std::string_view name;     // as it starts each message
    std::string_view usage;    // --help
    std::string_view version;  // --version
};

constexpr int exit_cannot_write = 1;
constexpr int exit_usage = 2;

// Text on standard output: 0, or exit_cannot_write once it has said why not.
[[nodiscard]] int print_output(std::string_view program, std::string_view text);

// The complaint on standard error, with the hint: exit_usage.
[[nodiscard]] int complain_of_usage(std::string_view program, const std::string& complaint);

// Help or the version printed, or the complaint said: the exit status; nullopt
// when the program goes on with the options it was given.
template <class Options>
std::optional<int> answer_command_line(const ProgramText& program, const ParsedOptions<Options>& parsed) {
    if (std::holds_alternative<HelpWanted>(parsed)) return print_output(program.name, program.usage);
    if (std::holds_alternative<VersionWanted>(parsed)) return print_output(program.name, program.version);
    if (const auto* complaint = std::get_if<std::string>(&parsed)) return complain_of_usage(program.name, *complaint);
    return std::nullopt;
}

}  // namespace rosette
