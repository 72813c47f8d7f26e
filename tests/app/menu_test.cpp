/*
 * Drives the menu through the headless console and checks what it draws and which entry it
 * returns. A test writes chapter files and a catalogue, loads them, queues keys, then runs the
 * menu or the whole main loop until those keys end it. The resulting screens, either recorded at
 * key waits or left on the console, are compared with a model painted from the same titles or with
 * text at fixed rows. The manual has to be made before a model is painted, since the titles are
 * shared between the two.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/menu.h"
#include "manual/catalogue.h"
#include "platform/headless/headless_backend.h"
#include "support/test_support.h"

namespace {

// Pads the text to 50 characters, so a short title still gives a 53-character bar and the
// highlight's colour is checked past the end of the words. The buffer cuts longer entries at 63
// characters.
std::string entry_text(char letter, const std::string& text) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%c. %-50s", letter, text.c_str());
    return buffer;
}

class MenuTest : public reader_test {
  protected:
    void make_manual(int chapters) {
        std::string catalogue;
        titles.clear();
        for (int i = 0; i < chapters; ++i) {
            // The second title holds percent signs, which show up as wrong text if a title is ever
            // used as a format string. It takes at least two chapters to get it.
            titles.push_back("Chapter " + std::to_string(i + 1) + (i == 1 ? " at 100% %s" : ""));
            catalogue += "CH" + std::to_string(i) + ".TXT\n" + titles.back() + "\n";
            write_file("CH" + std::to_string(i) + ".TXT", " Line of chapter " + std::to_string(i) + "\n");
        }
        write_file("MANUAL.INF", catalogue);
        // -1 is the result expected of a good load. A failed assertion here returns from this
        // helper only, so the calling test still runs on.
        ASSERT_EQ(load_catalogue(), -1);
    }

    // The menu as it should look with entry highlighted.
    screen_model expected_menu(int highlighted) {
        screen_model model = blank_model(TITLE_COLORS);
        paint(&model, 1, 31, "Tarvix User Manual", TITLE_COLORS);
        paint_rule(&model, 2, TITLE_COLORS);
        int count = static_cast<int>(titles.size());
        // The two extra turns are the print entry and Quit, each set off by a blank row. With 3
        // chapters the titles are on rows 4 to 6, printing on row 8 as D and Quit on row 10; with
        // 15, Quit lands on row 22.
        for (int i = 0; i < count + 2; ++i) {
            colors c = i == highlighted ? SELECTED_COLORS : NORMAL_COLORS;
            if (i < count) paint(&model, i + 4, 15, entry_text(static_cast<char>('A' + i), titles[i]), c);
            if (i == count) paint(&model, i + 5, 15, entry_text(static_cast<char>('A' + i), "Print entire manual"), c);
            if (i == count + 1) paint(&model, i + 6, 15, entry_text('Q', "Quit"), c);
        }
        return model;
    }

    std::vector<std::string> titles;
};

TEST_F(MenuTest, MenusOf0And3And15ChaptersAreLaidOutExactly) {
    for (int chapters : {0, 3, 15}) {
        headless_reset();
        free_catalogue();
        make_manual(chapters);
        headless_record_frames(true);
        headless_feed_keys("q");
        // Entries are numbered from 0 with printing after the chapters, so Quit is chapters + 1:
        // 1, 4 and 16 here.
        EXPECT_EQ(run_menu(0), chapters + 1);
        ASSERT_EQ(headless_frames().size(), 1u);
        EXPECT_TRUE(screen_matches(expected_menu(0), headless_frames()[0])) << chapters << " chapters";
    }
}

TEST_F(MenuTest, FifteenChaptersUseRowsFourToTwentyTwo) {
    make_manual(15);
    headless_feed_keys("q");
    run_menu(0);
    // Columns count from 1 but the string from 0, so column 15 is index 14.
    EXPECT_EQ(row_text(console_view(), 18).substr(14, 3), "O. ");
    EXPECT_EQ(row_text(console_view(), 20).substr(14, 22), "P. Print entire manual");
    EXPECT_EQ(row_text(console_view(), 22).substr(14, 7), "Q. Quit");
}

TEST_F(MenuTest, UpAndDownMoveTheHighlightAndStopAtBothEnds) {
    make_manual(3);
    headless_record_frames(true);
    // Up at the top, Down to Quit and one more Down, Up back to the print entry.
    headless_feed_keys(UP + DOWN + DOWN + DOWN + DOWN + DOWN + UP + ENTER);
    EXPECT_EQ(run_menu(0), 3);
    // The highlight before each of the eight keys, not after it.
    const int want_highlight[] = {0, 0, 1, 2, 3, 4, 4, 3};
    const auto& frames = headless_frames();
    // Each extended key is two bytes: the screen is looked at before each byte.
    ASSERT_EQ(frames.size(), 15u);
    size_t frame = 0;
    for (int step = 0; step < 8; ++step) {
        EXPECT_TRUE(screen_matches(expected_menu(want_highlight[step]), frames[frame])) << "step " << step;
        // Seven two-byte keys and Enter make 7 * 2 + 1 = 15 frames. Step n is read at frame 2n, so
        // Enter's screen is frame 14.
        frame += step < 7 ? 2 : 1;
    }
}

TEST_F(MenuTest, KeysChooseEntries) {
    make_manual(3);
    // With three chapters, 3 is printing and 4 is Quit. The row of ignored keys ends in "b"
    // because the menu returns only on a choice.
    const struct {
        std::string keys;
        int16_t selection;
        int16_t chosen;
    } cases[] = {
        {"a", 0, 0},
        {"C", 0, 2},
        {"b", 2, 1},
        {"D", 0, 3},
        {"d", 0, 3},
        {"q", 0, 4},
        {"Q", 2, 4},
        {ENTER, 2, 2},
        {ENTER, 4, 4},
        {DOWN + ENTER, 0, 1},
        // Ignored: letters past the entries, Esc, function and cursor keys, digits.
        {"EPRZez" + ESC + F1 + F12 + HOME + END + LEFT + RIGHT + PGUP + PGDN + "0129 \t" + "b", 0, 1},
    };
    for (const auto& c : cases) {
        headless_reset();
        headless_feed_keys(c.keys);
        EXPECT_EQ(run_menu(c.selection), c.chosen) << c.keys;
        // An empty queue shows that the ignored keys were read and passed over, and that the menu
        // returned on the last key.
        EXPECT_EQ(headless_keys_left(), 0u);
    }
}

TEST_F(MenuTest, ALetterChoosesWithoutMovingTheHighlightFirst) {
    make_manual(3);
    headless_feed_keys("c");
    run_menu(0);
    // The menu returned entry 2, yet the screen it left still highlights entry 0.
    EXPECT_TRUE(screen_matches(expected_menu(0), console_view()));
}

TEST_F(MenuTest, AnEmptyCatalogueHasOnlyPrintAndQuit) {
    make_manual(0);
    // Row 5 starts blank, so the print entry found there later was drawn by the menu.
    EXPECT_EQ(row_text(console_view(), 5), std::string(80, ' '));
    for (const auto& [keys, chosen] :
         std::vector<std::pair<std::string, int16_t>>{{"A", 0}, {"a", 0}, {ENTER, 0}, {"q", 1}, {DOWN + ENTER, 1}}) {
        headless_reset();
        headless_feed_keys(keys);
        EXPECT_EQ(run_menu(0), chosen) << keys;
    }
    headless_feed_keys("q");
    run_menu(0);
    EXPECT_EQ(row_text(console_view(), 5).substr(14, 22), "A. Print entire manual");
    EXPECT_EQ(row_text(console_view(), 7).substr(14, 7), "Q. Quit");
}

TEST_F(MenuTest, TheMainLoopReopensTheMenuOnTheLastChoice) {
    make_manual(3);
    headless_record_frames(true);
    // View chapter B and leave it; choose printing and decline; quit.
    headless_feed_keys("b" + ESC + "d" + "n" + "q");
    run_main_loop();
    const auto& frames = headless_frames();
    // Five one-byte keys give five frames: menu, viewer, menu, prompt, menu.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_TRUE(screen_matches(expected_menu(0), frames[0]));
    EXPECT_EQ(row_text(frames[1], 3).substr(0, 20), "    Line of chapter ");
    EXPECT_TRUE(screen_matches(expected_menu(1), frames[2]));
    // The prompt is 33 characters wide, so centring it in 80 columns leaves 23 before it.
    EXPECT_EQ(row_text(frames[3], 13).find("--- Print ALL chapters? (Y/N) ---"), 23u);
    EXPECT_TRUE(screen_matches(expected_menu(3), frames[4]));
    EXPECT_TRUE(printed.empty());
}

TEST_F(MenuTest, QuitLeavesAPlainScreenWithTheCursorShown) {
    make_manual(2);
    // The blank screen's text colour differs with the keys: 7 when Quit comes at once, 0 once the
    // highlight has moved. The background is 0 in both.
    for (const auto& [keys, text_color] : std::vector<std::pair<std::string, int>>{{"q", 7}, {DOWN + "q", 0}}) {
        headless_reset();
        headless_feed_keys(keys);
        run_main_loop();
        const console_state& screen = console_view();
        EXPECT_TRUE(screen_matches(blank_model({static_cast<unsigned char>(text_color), 0}), screen)) << keys;
        EXPECT_TRUE(screen.cursor_shown);
        EXPECT_EQ(screen.row, 1);
        EXPECT_EQ(screen.column, 1);
    }
}

TEST_F(MenuTest, TheCursorIsHiddenWhileTheMenuIsShown) {
    make_manual(1);
    headless_record_frames(true);
    headless_feed_keys("q");
    run_main_loop();
    // This has to look at the recorded frame, because the main loop shows the cursor again by the
    // time it returns.
    EXPECT_FALSE(headless_frames().at(0).cursor_shown);
}

}  // namespace
