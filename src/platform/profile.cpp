// Initialisation files read with the Windows profile rules.
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/dosfile.h"
#include "platform/profile.h"

namespace profile {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string cut(std::string_view s, int size) {
    if (size <= 0) return {};
    if (s.size() > static_cast<std::size_t>(size - 1)) s = s.substr(0, static_cast<std::size_t>(size - 1));
    return std::string(s);
}

}  // namespace

std::string get_string(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def, int size) {
    std::FILE* f = dosfile::open(file, "rb");
    if (!f) return cut(trim(def), size);
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);

    bool in_section = false, seen_section = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string_view line = trim(std::string_view(text).substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // Only the first section of a name counts.
            std::size_t close = line.find(']');
            std::string_view name = trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            if (in_section) break;
            in_section = !seen_section && same(name, section);
            if (in_section) seen_section = true;
            continue;
        }
        if (!in_section) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!same(trim(line.substr(0, eq)), key)) continue;
        std::string_view value = trim(line.substr(eq + 1));
        // A value in matching quotes is given without them.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return cut(value, size);
    }
    return cut(trim(def), size);
}

}  // namespace profile
