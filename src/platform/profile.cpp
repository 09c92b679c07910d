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

bool read_file(const std::string& file, std::string& text) {
    std::FILE* f = dosfile::open(file, "rb");
    if (!f) return false;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return true;
}

std::string_view unquote(std::string_view value) {
    // A value in matching quotes is given without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> get_section(const std::string& file, std::string_view section) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string text;
    if (!read_file(file, text)) return out;
    bool in_section = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string_view line = trim(std::string_view(text).substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            if (in_section) break;
            std::size_t close = line.find(']');
            in_section = same(trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)), section);
            continue;
        }
        if (!in_section) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        out.emplace_back(std::string(trim(line.substr(0, eq))), std::string(unquote(trim(line.substr(eq + 1)))));
    }
    return out;
}

std::string get_string(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def, int size) {
    std::string text;
    if (!read_file(file, text)) return cut(trim(def), size);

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
        return cut(unquote(trim(line.substr(eq + 1))), size);
    }
    return cut(trim(def), size);
}

}  // namespace profile
