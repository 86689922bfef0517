#include "host/terminal/session/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace rosette::terminal {

namespace {

constexpr std::size_t max_entry_bytes = 64 * 1024;  // real entries are a few kilobytes
constexpr std::size_t max_name_bytes = 256;

// Reads the little-endian numbers of a compiled entry, and says when it ran past the end.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    bool at_end() const { return at_ >= bytes_.size(); }
    int short_at(std::size_t offset) const {
        if (offset + 2 > bytes_.size()) return -1;
        return static_cast<std::int16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    int next_short() {
        const int v = short_at(at_);
        skip(2);
        return v;
    }
    std::int32_t next_number(std::size_t width) {
        if (width == 2) return next_short();
        if (at_ + 4 > bytes_.size()) {
            skip(4);
            return -1;
        }
        const std::uint32_t v = std::uint32_t{bytes_[at_]} | std::uint32_t{bytes_[at_ + 1]} << 8 |
                                std::uint32_t{bytes_[at_ + 2]} << 16 | std::uint32_t{bytes_[at_ + 3]} << 24;
        skip(4);
        return static_cast<std::int32_t>(v);
    }
    std::uint8_t next_byte() {
        const std::uint8_t v = at_ < bytes_.size() ? bytes_[at_] : 0;
        skip(1);
        return v;
    }
    void skip(std::size_t n) {
        if (n > bytes_.size() - std::min(at_, bytes_.size())) ok_ = false;
        at_ += n;
    }
    void align() {
        if (at_ % 2 != 0) skip(1);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

std::string read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string out;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0 || out.size() + static_cast<std::size_t>(n) > max_entry_bytes) break;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The folders ncurses looks in, in its order; an empty entry of TERMINFO_DIRS is the system's own.
std::vector<std::string> search_folders(const Getenv& getenv) {
    std::vector<std::string> folders;
    const char* terminfo = getenv("TERMINFO");
    if (terminfo != nullptr && *terminfo != '\0') return {terminfo};
    const char* home = getenv("HOME");
    if (home != nullptr && *home != '\0') folders.push_back(std::string(home) + "/.terminfo");
    const std::array<std::string, 3> system{"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    const char* dirs = getenv("TERMINFO_DIRS");
    if (dirs == nullptr || *dirs == '\0') {
        folders.insert(folders.end(), system.begin(), system.end());
        return folders;
    }
    const std::string_view list(dirs);
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string_view::npos) end = list.size();
        if (end == start) {
            folders.insert(folders.end(), system.begin(), system.end());
        } else {
            folders.emplace_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return folders;
}

}  // namespace

namespace {

// Past the standard capabilities, to the extended ones: the width of the
// entry's numbers, or 0 where it is no entry or has no extended ones.
std::size_t skip_to_extended(Reader& r) {
    const int magic = r.next_short();
    if (magic != 0432 && magic != 01036) return 0;
    const std::size_t number_width = magic == 01036 ? 4 : 2;
    const int names_size = r.next_short(), bools = r.next_short(), numbers = r.next_short(), strings = r.next_short(),
              table_size = r.next_short();
    if (names_size < 0 || bools < 0 || numbers < 0 || strings < 0 || table_size < 0) return 0;
    r.skip(static_cast<std::size_t>(names_size) + static_cast<std::size_t>(bools));
    r.align();
    r.skip(static_cast<std::size_t>(numbers) * number_width + static_cast<std::size_t>(strings) * 2 +
           static_cast<std::size_t>(table_size));
    r.align();
    if (!r.ok() || r.at_end()) return 0;
    return number_width;
}

}  // namespace

bool compiled_entry_has_direct_colour(std::span<const std::uint8_t> entry) {
    Reader r(entry);
    const std::size_t number_width = skip_to_extended(r);
    if (number_width == 0) return false;
    const int ext_bools = r.next_short(), ext_numbers = r.next_short(), ext_strings = r.next_short();
    (void)r.next_short();  // the items of the table
    const int ext_table_size = r.next_short();
    if (!r.ok() || ext_bools < 0 || ext_numbers < 0 || ext_strings < 0 || ext_table_size < 0) return false;
    // Whether each capability is present, in the order of their names: booleans, numbers, strings.
    std::vector<bool> present;
    for (int i = 0; i < ext_bools; ++i) present.push_back(r.next_byte() == 1);
    r.align();
    for (int i = 0; i < ext_numbers; ++i) present.push_back(r.next_number(number_width) >= 0);
    std::vector<int> string_offsets;
    for (int i = 0; i < ext_strings; ++i) {
        string_offsets.push_back(r.next_short());
        present.push_back(string_offsets.back() >= 0);
    }
    std::vector<int> name_offsets;
    for (std::size_t i = 0; i < present.size(); ++i) name_offsets.push_back(r.next_short());
    const std::size_t table = r.at();
    r.skip(static_cast<std::size_t>(ext_table_size));
    if (!r.ok()) return false;
    const auto text = entry.subspan(table, static_cast<std::size_t>(ext_table_size));
    auto string_end = [&](std::size_t from) {
        while (from < text.size() && text[from] != 0) ++from;
        return from + 1;
    };
    // The names follow the strings' values.
    std::size_t names = 0;
    for (const int offset : string_offsets) {
        if (offset >= 0) names = std::max(names, string_end(static_cast<std::size_t>(offset)));
    }
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (!present[i] || name_offsets[i] < 0) continue;
        const std::size_t from = names + static_cast<std::size_t>(name_offsets[i]);
        if (from >= text.size()) continue;
        const std::string_view name(reinterpret_cast<const char*>(text.data()) + from, string_end(from) - 1 - from);
        if (name == "RGB" || name == "Tc") return true;
    }
    return false;
}

bool terminfo_has_direct_colour(std::string_view term, const Getenv& getenv) {
    // A name that could leave its folder, or that no entry has, is looked up nowhere.
    if (term.empty() || term.size() > max_name_bytes || term.find('/') != std::string_view::npos || term.front() == '.')
        return false;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(static_cast<unsigned char>(term.front())));
    for (const std::string& folder : search_folders(getenv)) {
        // The first letter names the subfolder; some systems use its code in hex.
        for (const std::string& sub : {std::string(1, term.front()), std::string(hex)}) {
            const std::string entry = read_file(folder + "/" + sub + "/" + std::string(term));
            if (entry.empty()) continue;
            return compiled_entry_has_direct_colour(std::span(reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size()));
        }
    }
    return false;
}

}  // namespace rosette::terminal
