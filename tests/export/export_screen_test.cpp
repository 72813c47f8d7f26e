// The exported web page against the screen: for every chapter of the example
// manual, page by page, each line of the export is the viewer's row on the
// headless console, in its text and in its scheme.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/report.h"
#include "export/export.h"
#include "manual/catalogue.h"
#include "pc/cp437.h"
#include "platform/headless/headless_backend.h"
#include "support/test_support.h"
#include "viewer/viewer.h"

namespace {

constexpr int FIRST_PAGE_ROW = 3;
constexpr int PAGE_ROWS = 21;
constexpr int PAGE_MOVE = 20;
constexpr char RULE[] = "═";

struct exported_line {
    std::string kind;  // "", "bright", "accent" or "end"
    std::string text;  // UTF-8, as a person reads it; a page end's rule and label
};

std::string unescaped(std::string text) {
    static const std::pair<const char*, const char*> ENTITIES[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : ENTITIES) {
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, std::strlen(entity), plain);
        }
    }
    return text;
}

// A line's text without its links: a reference reads as the text it is.
std::string without_links(std::string text) {
    for (size_t at = text.find("<a href=\""); at != std::string::npos; at = text.find("<a href=\"", at)) {
        text.erase(at, text.find('>', at) - at + 1);
    }
    for (size_t at = text.find("</a>"); at != std::string::npos; at = text.find("</a>", at)) text.erase(at, 4);
    return text;
}

// The line elements of each chapter's block, by chapter letter. The page is
// written one element a line, so a line of the file is a line of the page.
std::map<char, std::vector<exported_line>> lines_of_page(const std::string& html) {
    std::map<char, std::vector<exported_line>> chapters;
    char chapter = 0;
    bool in_block = false;
    size_t start = 0;
    while (start < html.size()) {
        size_t end = html.find('\n', start);
        std::string line = html.substr(start, end - start);
        start = end == std::string::npos ? html.size() : end + 1;
        if (line.rfind("<section id=\"", 0) == 0) chapter = line[13];
        if (line == "<div class=\"text\">") {
            in_block = true;
            chapters[chapter];
            continue;
        }
        if (!in_block) continue;
        if (line == "</div>") {
            in_block = false;
            continue;
        }
        exported_line got;
        size_t open_end = line.find('>');
        std::string open = line.substr(0, open_end);
        size_t class_at = open.find("class=\"");
        if (class_at != std::string::npos) got.kind = open.substr(class_at + 7, open.find('"', class_at + 7) - class_at - 7);
        std::string inner = line.substr(open_end + 1, line.size() - open_end - 1 - std::strlen("</div>"));
        if (got.kind == "end") {
            size_t rule_end = inner.find("</span>");
            std::string rule = inner.substr(inner.find('>') + 1, rule_end - inner.find('>') - 1);
            inner = rule + inner.substr(rule_end + std::strlen("</span>"));
        }
        got.text = unescaped(without_links(inner));
        chapters[chapter].push_back(got);
    }
    return chapters;
}

// A row of the page area as the export would give it: its scheme, and its
// text in UTF-8 (after the indent for a line, the whole row for a rule),
// without the blanks that fill the row.
exported_line row_as_exported(const console_state& screen, int row) {
    const screen_cell* cells = screen.cells[row - 1];
    exported_line got;
    bool rule = true;
    for (int column = 0; column < SCREEN_COLUMNS; ++column) rule = rule && cells[column].ch == 205;
    int color = cells[0].text_color;
    got.kind = rule ? "end" : color == BRIGHT_COLORS.text ? "bright" : color == ACCENT_COLORS.text ? "accent" : "";
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
        if (cells[column].text_color != color || cells[column].background_color != NORMAL_COLORS.background) {
            got.kind = "mixed colours";
        }
    }
    for (int column = rule ? 0 : 4; column < SCREEN_COLUMNS; ++column) {
        char glyph[4];
        got.text.append(glyph, cp437_to_utf8(cells[column].ch, glyph));
    }
    while (!got.text.empty() && got.text.back() == ' ') got.text.pop_back();
    return got;
}

// A page end's rule and label as the screen shows the row: the rule alone
// (the label is in the heading).
exported_line as_on_screen(exported_line line) {
    if (line.kind == "end") {
        line.text.clear();
        for (int column = 0; column < SCREEN_COLUMNS; ++column) line.text += RULE;
    }
    while (!line.text.empty() && line.text.back() == ' ') line.text.pop_back();
    return line;
}

class ExportAgainstScreen : public reader_test {};

TEST_F(ExportAgainstScreen, EveryChapterOfTheExampleManualShowsTheExportedLinesPageByPage) {
    std::string example = std::string(TEST_SOURCE_DIR) + "/../examples/manual/";
    std::string catalogue = file_contents(example + "MANUAL.INF");
    ASSERT_FALSE(catalogue.empty());
    write_file("MANUAL.INF", catalogue);
    ASSERT_EQ(load_catalogue(), -1);
    ASSERT_GT(chapter_count, 3);
    for (int i = 0; i < chapter_count; ++i) {
        write_file(chapter_table[i].file_name, file_contents(example + chapter_table[i].file_name));
    }

    int fd = open("manual.html", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    export_output out;
    export_output_start(&out, fd);
    ASSERT_EQ(export_manual(EXPORT_HTML, &out, report_text), EXPORT_DONE);
    close(fd);
    ASSERT_FALSE(failure_known(out.failed)) << format_failure(out.failed).text;
    std::map<char, std::vector<exported_line>> chapters = lines_of_page(file_contents("manual.html"));
    ASSERT_EQ(chapters.size(), static_cast<size_t>(chapter_count));

    for (int i = 0; i < chapter_count; ++i) {
        SCOPED_TRACE(chapter_table[i].file_name);
        const std::vector<exported_line>& lines = chapters['A' + i];
        ASSERT_GT(lines.size(), static_cast<size_t>(PAGE_ROWS)) << "more than one page of the screen";
        size_t last = lines.size() - 1;
        int moves = static_cast<int>((last + PAGE_MOVE - 1) / PAGE_MOVE);
        std::string keys;
        for (int k = 0; k < moves; ++k) keys += PGDN;
        headless_reset();
        headless_record_frames(true);
        headless_feed_keys(keys + ESC);
        view_chapter(static_cast<int16_t>(i));
        headless_record_frames(false);
        // A frame is kept at each key byte read: the screen after k moves is
        // the one read at the first byte of the next key.
        const std::vector<console_state>& frames = headless_frames();
        ASSERT_EQ(frames.size(), keys.size() + ESC.size());
        for (int page = 0; page <= moves; ++page) {
            size_t top = std::min(last, static_cast<size_t>(page * PAGE_MOVE));
            for (int row = 0; row < PAGE_ROWS; ++row) {
                exported_line shown = row_as_exported(frames[page * PGDN.size()], FIRST_PAGE_ROW + row);
                exported_line expected = top + row < lines.size() ? as_on_screen(lines[top + row]) : exported_line{};
                EXPECT_EQ(shown.kind, expected.kind) << "screen " << page << ", row " << FIRST_PAGE_ROW + row;
                EXPECT_EQ(shown.text, expected.text) << "screen " << page << ", row " << FIRST_PAGE_ROW + row;
            }
        }
    }
}

}  // namespace
