#include "xfer/link.h"

#include <cstdio>
#include <string>

#include "platform/ui.h"

namespace xfer {

int default_box_answer(int flags) {
    switch (flags & 0x0F) {
    case ui::MB_OKCANCEL: return ui::IDOK;
    case ui::MB_YESNOCANCEL:
    case ui::MB_YESNO: return ui::IDYES;
    default: return ui::IDOK;
    }
}

int Progress::box(std::string_view text, std::string_view caption, int flags) {
    std::string line = caption.empty() ? std::string(text) : std::string(caption) + ": " + std::string(text);
    std::fprintf(stderr, "%s\n", line.c_str());
    return default_box_answer(flags);
}

}  // namespace xfer
