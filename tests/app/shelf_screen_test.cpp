// The shelf on the headless console: the layout cell by cell, the letters (Q
// skipped, either case), the moves and their ends, a list longer than a screen,
// names with control bytes and high bytes shown as glyphs, and the keys that leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menu.h"
#include "app/shelf.h"
#include "app/shelf_screen.h"
#include "screen/search_prompt.h"
#include "support/test_support.h"

namespace {

constexpr char KEY_LINE[] = "Up/Down move  Enter opens  / searches all  Q quits";

// One row of the list as the layout gives it: from column 2 to 79.
std::string shelf_row(const std::string& letter, const std::string& path, const std::string& count) {
    // The letter takes four characters whether or not the entry has one, so the paths line up. A
    // path cut at 55 characters then ends at 59.
    std::string row = " " + (letter.empty() ? std::string("   ") : letter + ". ") + path.substr(0, 55);
    // Padding to 71 less the count's length sets the count flush right: "1 chapter" has 9
    // characters, so the row is filled to 62 and the count ends at 71, screen column 72. A count
    // longer than 12 would cut into a full-length path, since resize also shortens.
    row.resize(71 - count.size(), ' ');
    row += count;
    row.resize(78, ' ');
    return row;
}

// highlighted is an index into rows, the part of the shelf on the screen, and not into the shelf's
// entries. Rows past the twentieth are left out, so a caller may pass more than fit.
screen_model shelf_model(const std::string& title, const std::string& counts, const std::vector<std::string>& rows,
                         size_t highlighted) {
    screen_model model = blank_model(TITLE_COLORS);
    paint(&model, 1, centred_column(title), title, TITLE_COLORS);
    paint(&model, 2, 3, counts, NORMAL_COLORS);
    paint_rule(&model, 3, TITLE_COLORS);
    for (size_t i = 0; i < rows.size() && i < 20; ++i) {
        paint(&model, 4 + static_cast<int>(i), 2, rows[i], i == highlighted ? SELECTED_COLORS : NORMAL_COLORS);
    }
    paint_rule(&model, 24, TITLE_COLORS);
    paint(&model, 25, centred_column(KEY_LINE), KEY_LINE, TITLE_COLORS);
    return model;
}

// Entry i has i % 3 chapters, so m04 has 1: the counts go round 0, 1, 2 and bring both the
// singular and the zero into the rows.
shelf numbered_shelf(size_t count) {
    shelf manuals{"books", {}, false, false};
    for (size_t i = 0; i < count; ++i) {
        manuals.entries.push_back({"m" + std::string(i < 10 ? "0" : "") + std::to_string(i), static_cast<int>(i % 3)});
    }
    return manuals;
}

struct shelf_run {
    std::vector<console_state> screens;
    shelf_choice choice;
    size_t current;
};

// Keeps the console as it was at each wait for a key: screens[0] is the first drawing and
// screens[i + 1] the answer to keys[i]. The last key has to leave the shelf, which gives as many
// screens as keys. current goes in as the entry to highlight, by address, so the run can change
// it.
shelf_run run_shelf(const shelf& manuals, const std::vector<std::string>& keys, size_t current = 0) {
    shelf_run run{{}, {SHELF_QUIT, 0}, current};
    run.screens = screens_at_key_waits(keys, [&] { run.choice = run_shelf_screen(manuals, &run.current); });
    return run;
}

class ShelfScreen : public reader_test {};

TEST_F(ShelfScreen, LayoutCountsUnreadableAndLongNames) {
    shelf manuals{"/srv/old manuals", {}, false, false};
    std::string long_path = "games/" + std::string(70, 'x');
    manuals.entries = {{"ACME/WRITER", 1}, {"ZIPS/CALC.ZIP", 12}, {"broken", SHELF_UNREADABLE}, {long_path, 3}};
    shelf_run run = run_shelf(manuals, {ESC});
    ASSERT_EQ(run.screens.size(), 1u);
    screen_model expected = shelf_model("Manuals in /srv/old manuals", "4 manuals",
                                        {shelf_row("A", "ACME/WRITER", "1 chapter"),
                                         shelf_row("B", "ZIPS/CALC.ZIP", "12 chapters"),
                                         shelf_row("C", "broken", "unreadable"),
                                         shelf_row("D", long_path, "3 chapters")},
                                        0);
    EXPECT_TRUE(screen_matches(expected, run.screens[0]));
    EXPECT_EQ(run.choice.action, SHELF_QUIT);
}

TEST_F(ShelfScreen, ADirOfManyCharactersIsCutFromItsLeftAndTheBoundsAreSaid) {
    // 82 characters, where the title has room for 78: "Manuals in ..." takes 14 and leaves 64, so
    // 23 of the a's, the slash and all the b's stay.
    std::string typed_dir = "/" + std::string(40, 'a') + "/" + std::string(40, 'b');
    const struct {
        bool capped, stopped;
        const char* counts;
    } cases[] = {{false, false, "2 manuals"},
                 {true, false, "2 manuals, the first 2 shown"},
                 {false, true, "2 manuals, scan stopped at its bound"}};
    for (const auto& c : cases) {
        shelf manuals{typed_dir, {{"one", 2}, {"two", 2}}, c.capped, c.stopped};
        shelf_run run = run_shelf(manuals, {"q"});
        ASSERT_EQ(run.screens.size(), 1u);
        std::string title = "Manuals in ..." + typed_dir.substr(typed_dir.size() - 64);
        ASSERT_EQ(title.size(), 78u);
        EXPECT_TRUE(screen_matches(shelf_model(title, c.counts,
                                               {shelf_row("A", "one", "2 chapters"), shelf_row("B", "two", "2 chapters")}, 0),
                                   run.screens[0]))
            << c.counts;
    }
}

TEST_F(ShelfScreen, NamesAreShownAsGlyphs) {
    // The second name is split in two literals because a hex escape takes every hex digit after
    // it, so B and E would be read as part of \x99.
    shelf manuals{".", {{std::string("ctl\x1b[2J\x07", 8), 1}, {"\x8e\x99" "BER", 2}}, false, false};
    shelf_run run = run_shelf(manuals, {ESC});
    ASSERT_EQ(run.screens.size(), 1u);
    const console_state& screen = run.screens[0];
    // Cells count from 0, so [3][5] is row 4, column 6, where the path begins after the letter's
    // four characters.
    EXPECT_EQ(screen.cells[3][5].ch, 'c');
    EXPECT_EQ(screen.cells[3][8].ch, 0x1b) << "ESC is a glyph in its cell";
    EXPECT_EQ(screen.cells[3][12].ch, 0x07);
    EXPECT_EQ(screen.cells[4][5].ch, 0x8e);
    EXPECT_EQ(screen.cells[4][6].ch, 0x99);
}

TEST_F(ShelfScreen, LettersSkipQAndOpenAtOnceInEitherCase) {
    shelf manuals = numbered_shelf(30);
    // Leaving out Q moves the later letters down by one: P is entry 15, R is 16 and Z is 24, so
    // the last five of the thirty have no letter. Enter opens the highlighted entry, here 0.
    const struct {
        std::string key;
        shelf_action action;
        size_t entry;
    } keys[] = {{"a", SHELF_OPEN, 0},  {"P", SHELF_OPEN, 15}, {"r", SHELF_OPEN, 16}, {"Z", SHELF_OPEN, 24},
                {ENTER, SHELF_OPEN, 0}, {"/", SHELF_SEARCH, 0}, {"Q", SHELF_QUIT, 0},  {"q", SHELF_QUIT, 0},
                {ESC, SHELF_QUIT, 0}};
    for (const auto& k : keys) {
        shelf_run run = run_shelf(manuals, {k.key});
        EXPECT_EQ(run.choice.action, k.action) << k.key;
        if (k.action == SHELF_OPEN) {
            EXPECT_EQ(run.choice.entry, k.entry) << k.key;
        }
    }
    // A letter past the last manual does nothing.
    shelf_run run = run_shelf(numbered_shelf(3), {"d", "x", ESC});
    // Three manuals use up A to C; d would be entry 3 and x entry 22. Three screens mean that
    // neither key ended the run.
    EXPECT_EQ(run.screens.size(), 3u);
    EXPECT_EQ(run.choice.action, SHELF_QUIT);
}

TEST_F(ShelfScreen, MovesStopAtTheEndsAndRowsPastTheLettersHaveNone) {
    shelf manuals = numbered_shelf(45);
    // The moves are one run, each starting where the last one ended. A page is 20 and carries the
    // highlight and the top row together: 1 and 0 become 21 and 20, then 41 and 40, then both stop
    // at the last entry, 44. Up from 24 on the top row scrolls the list back by one.
    const struct {
        std::string key;
        size_t current;  // highlighted after the key
        size_t first;    // on row 4
    } moves[] = {{UP, 0, 0},     {DOWN, 1, 0},   {PGDN, 21, 20}, {PGDN, 41, 40}, {PGDN, 44, 44},
                 {DOWN, 44, 44}, {PGUP, 24, 24}, {UP, 23, 23},   {PGUP, 3, 3},   {PGUP, 0, 0},
                 {F1, 0, 0},     {HOME, 0, 0}};
    std::vector<std::string> keys;
    for (const auto& move : moves) keys.push_back(move.key);
    keys.push_back(ESC);
    shelf_run run = run_shelf(manuals, keys);
    ASSERT_EQ(run.screens.size(), keys.size());
    for (size_t i = 0; i < std::size(moves); ++i) {
        std::vector<std::string> rows;
        for (size_t r = moves[i].first; r < 45; ++r) {
            char letter = shelf_letter(r);
            rows.push_back(shelf_row(letter != 0 ? std::string(1, letter) : "", manuals.entries[r].path,
                                     r % 3 == 1 ? "1 chapter" : std::to_string(r % 3) + " chapters"));
        }
        // The highlight is turned into an index on the screen: entry 21 with 20 on top gives 1.
        // Screen 0 was drawn before the first move.
        EXPECT_TRUE(screen_matches(shelf_model("Manuals in books", "45 manuals", rows, moves[i].current - moves[i].first),
                                   run.screens[1 + i]))
            << "after move " << i;
    }
}

TEST_F(ShelfScreen, TheHighlightComesBackOnTheManualLeft) {
    shelf manuals = numbered_shelf(30);
    // Entry 27 is past the last letter, so it is opened through the highlight.
    shelf_run run = run_shelf(manuals, {ENTER}, 27);
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].cells[3 + 19][1].background_color, SELECTED_COLORS.background)
        << "entry 27 on the last row of a list that starts at entry 8";
    EXPECT_EQ(row_text(run.screens[0], 4).substr(1, 7), " I. m08");
    EXPECT_EQ(run.choice.entry, 27u);
}

TEST_F(ShelfScreen, TheMenuOfAManualFromTheShelfNamesItsPathCutFromTheLeft) {
    load_manual({"ONE.TXT", "One"});
    // The heading, colon and blank take 20 characters and the dots 3, which leaves 55 of 78 for
    // the path. The second path has 71, so 16 of its a's go and 24 stay.
    const struct {
        std::string path;
        std::string heading;
    } cases[] = {{"acme/writer", "Tarvix User Manual: acme/writer"},
                 {std::string(40, 'a') + "/" + std::string(30, 'b'),
                  "Tarvix User Manual: ..." + std::string(24, 'a') + "/" + std::string(30, 'b')},
                 {"", "Tarvix User Manual"}};
    for (const auto& c : cases) {
        set_menu_shelf_path(c.path);
        draw_menu(0);
        std::string row = row_text(console_view(), 1);
        EXPECT_EQ(row.substr(static_cast<size_t>(centred_column(c.heading) - 1), c.heading.size()), c.heading);
        EXPECT_LE(c.heading.size(), 78u);
    }
    // The path is kept between calls, so it is emptied for the tests that run later in this
    // process.
    set_menu_shelf_path("");
}

// A folder of two manuals and a search across both: the counts, each row
// naming its manual, Enter opening the right manual at the right line, and
// Esc going back a screen at a time.
TEST_F(ShelfScreen, SlashSearchesEveryManualAndEnterOpensTheOneOfTheRow) {
    forget_search_text();
    for (const char* manual : {"shelf/alpha", "shelf/beta"}) {
        ASSERT_EQ(std::system(("mkdir -p " + std::string(manual)).c_str()), 0);
    }
    write_file("shelf/alpha/MANUAL.INF", "A.TXT\nAlpha intro\n");
    write_file("shelf/alpha/A.TXT", " nothing\n a word in alpha\n");
    write_file("shelf/beta/MANUAL.INF", "B1.TXT\nBeta one\nB2.TXT\nBeta two\n");
    write_file("shelf/beta/B1.TXT", " no\n");
    write_file("shelf/beta/B2.TXT", " one\n two\n the word in beta\n");
    shelf_scan found;
    scan_for_manuals("shelf", nullptr, &found);
    ASSERT_EQ(found.manuals.size(), 2u);
    // Each screen is the one seen before its key is read: 0 is the shelf, 1 to 5 the prompt as the
    // word is typed, 6 and 7 the results, 8 the chapter, 9 the results again and 10 the shelf,
    // which the last ESC leaves.
    std::vector<std::string> keys{"/", "w", "o", "r", "d", ENTER, DOWN, ENTER, ESC, ESC, ESC};
    // The shelf_scan argument selects the program's run_shelf, not the helper above, which takes a
    // shelf and a list of keys.
    std::vector<console_state> screens = screens_at_key_waits(keys, [&] { run_shelf("shelf", found); });
    ASSERT_EQ(screens.size(), keys.size());
    const console_state& results = screens[6];
    EXPECT_EQ(row_text(results, 1).find("Found: word") != std::string::npos, true);
    EXPECT_EQ(row_text(results, 2).substr(2, 34), "2 lines in 2 chapters of 2 manuals");
    EXPECT_EQ(row_text(results, 4).substr(0, 35), "  alpha                A         a ");
    EXPECT_EQ(row_text(results, 5).substr(0, 35), "  beta                 B         th");
    // Enter on the second row: beta's chapter B at its line.
    EXPECT_NE(row_text(screens[8], 1).find("Tarvix User Manual: Beta two"), std::string::npos);
    // The match is the third line of B2.TXT and yet is on row 3, the first row of text, so the
    // chapter was opened at that line.
    EXPECT_EQ(row_text(screens[8], 3).substr(0, 20), "    the word in beta");
    EXPECT_EQ(row_text(screens[9], 1).find("Found: word") != std::string::npos, true) << "Esc: the results";
    EXPECT_EQ(row_text(screens[10], 1).find("Manuals in shelf") != std::string::npos, true) << "Esc: the shelf";
    forget_search_text();
}

}  // namespace
