#pragma once
// A progress sink that remembers what an engine showed, and answers its
// message boxes as told.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "xfer/link.h"

namespace zmtest {

class RecordingProgress : public xfer::Progress {
public:
    bool has_dialog() override { return true; }
    void file(std::string_view name, std::int64_t size) override {
        std::lock_guard<std::mutex> lk(mu_);
        files_.emplace_back(name);
        last_size_ = size;
    }
    void bytes(std::int64_t count) override {
        std::lock_guard<std::mutex> lk(mu_);
        bytes_ = count;
    }
    void percent(int value) override {
        std::lock_guard<std::mutex> lk(mu_);
        percents_.push_back(value);
    }
    void message(std::string_view text) override {
        std::lock_guard<std::mutex> lk(mu_);
        if (!text.empty()) messages_.emplace_back(text);
    }
    int box(std::string_view text, std::string_view caption, int flags) override {
        std::lock_guard<std::mutex> lk(mu_);
        boxes_.push_back(std::string(caption) + ": " + std::string(text));
        box_flags_.push_back(flags);
        return answer_ ? answer_ : xfer::default_box_answer(flags);
    }

    // The answer every box gets (0: the first button).
    void answer(int id) { answer_ = id; }

    std::vector<std::string> files() { std::lock_guard<std::mutex> lk(mu_); return files_; }
    std::vector<std::string> messages() { std::lock_guard<std::mutex> lk(mu_); return messages_; }
    std::vector<std::string> boxes() { std::lock_guard<std::mutex> lk(mu_); return boxes_; }
    std::vector<int> box_flags() { std::lock_guard<std::mutex> lk(mu_); return box_flags_; }
    std::vector<int> percents() { std::lock_guard<std::mutex> lk(mu_); return percents_; }
    std::int64_t last_bytes() { std::lock_guard<std::mutex> lk(mu_); return bytes_; }
    std::int64_t last_size() { std::lock_guard<std::mutex> lk(mu_); return last_size_; }
    bool showed(const std::string& text) {
        std::lock_guard<std::mutex> lk(mu_);
        for (const auto& m : messages_)
            if (m == text) return true;
        return false;
    }

private:
    std::mutex mu_;
    std::vector<std::string> files_, messages_, boxes_;
    std::vector<int> box_flags_, percents_;
    std::int64_t bytes_ = -1, last_size_ = -2;
    int answer_ = 0;
};

}  // namespace zmtest
