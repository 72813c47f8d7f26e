// Whole sessions on the headless backend for the robustness tests: the reader
// runs from its menu on a scripted key stream until it ends, and every screen it
// showed at a key wait is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/main_loop.h"
#include "platform/headless/headless_backend.h"
#include "grid/console.h"
#include "screen/screen_helpers.h"
#include "support/test_support.h"

constexpr char VIEW_FAILURE[] = "Cannot access chapter.  Press any key to continue.";

// Runs the main loop on these keys (then Esc and q until it ends, bounded).
inline const std::vector<console_state>& run_session(std::string_view keys) {
    headless_feed_keys(keys);
    headless_record_frames(true);
    headless_set_finish_limit(200);
    run_main_loop();
    return headless_frames();
}

// The frames (screens at key waits) whose row holds text.
inline long frames_showing(const std::vector<console_state>& frames, int row, std::string_view text) {
    long count = 0;
    for (const console_state& frame : frames) count += row_text(frame, row).find(text) != std::string::npos;
    return count;
}

// A chapter file's bytes as the printer gets them (LF line ends, no empty lines).
inline std::string printout_of(std::string_view chapter_file) {
    std::string out;
    for (size_t start = 0, end; (end = chapter_file.find('\n', start)) != std::string_view::npos; start = end + 1) {
        std::string_view line = chapter_file.substr(start, end - start);
        out += line[0] == 'P' ? std::string("\f") : "      " + std::string(line.substr(1)) + "\r\n";
    }
    return out;
}

// "Cannot access chapter: <file name>   Press any key to continue."
inline std::string print_all_failure(std::string_view file_name) {
    return "Cannot access chapter: " + std::string(file_name) + "   Press any key to continue.";
}
