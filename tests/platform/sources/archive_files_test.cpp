// Members planned to be opened one after another are unpacked one ahead, on a
// thread of the platform's: each open must give what it gives without a plan,
// whichever call fails on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "manual/manual_files.h"
#include "platform/system_calls/posix_files.h"
#include "platform/system_calls/system_calls.h"
#include "support/test_support.h"

namespace {

const char* const CHAPTERS[] = {"ONE.TXT", "TWO.TXT", "MISSING.TXT", "THREE.TXT", "FOUR.TXT"};

// Text that deflate shrinks only some: every member is read from the archive
// in several blocks, while it is unpacked.
std::string words(int seed, size_t size) {
    static const char* const WORDS[] = {"printer", "page", "key", "menu", "chapter", "line", "text", "manual"};
    std::string text;
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += WORDS[(state >> 16) % 8];
        text += (state >> 8) % 9 == 0 ? "\r\n" : " ";
        text += std::to_string(state % 977);
    }
    return text;
}

class ArchivePlanTest : public reader_test {
  protected:
    void SetUp() override {
        reader_test::SetUp();
        write_file("MANUAL.INF", "ONE.TXT\nOne\n");
        for (int i = 0; i < 4; ++i) {
            const char* name = i == 2 ? "THREE.TXT" : i == 3 ? "FOUR.TXT" : CHAPTERS[i];
            contents[name] = words(i + 1, 300 * 1024 + static_cast<size_t>(i) * 7);
            write_file(name, contents[name]);
        }
        // FOUR.TXT stored before THREE.TXT: the plan does not follow the archive's order.
        ASSERT_EQ(std::system("python3 -c \"import zipfile; z = zipfile.ZipFile('m.zip', 'w', zipfile.ZIP_DEFLATED); "
                              "[z.write(n) for n in ('MANUAL.INF', 'ONE.TXT', 'TWO.TXT', 'FOUR.TXT', 'THREE.TXT')]\""),
                  0);
    }
    void TearDown() override {
        system_calls_reset();
        manual_dir_close();
        reader_test::TearDown();
    }

    // Each chapter opened in turn (with a plan or without), with the nth call
    // of kind failing: what each open gave, in order.
    std::vector<std::string> open_all(bool planned, const std::vector<int>& order, int kind, long nth) {
        std::vector<std::string> got;
        if (failure_known(manual_dir_open("m.zip", "MANUAL.INF"))) return {"the archive did not open"};
        system_call_fail_at(kind, nth, kind == CALL_MAP ? ENOMEM : EIO);
        if (planned) manual_plan_opens(CHAPTERS, 5);
        for (int i : order) {
            manual_file file;
            if (!manual_open(CHAPTERS[i], &file)) {
                got.push_back(std::string(CHAPTERS[i]) + ": " + format_failure(manual_failure_reason(&file)).text);
                continue;
            }
            std::string bytes(static_cast<size_t>(manual_file_size(&file, nullptr)), '\0');
            size_t read = 0;
            bool whole = manual_file_read(&file, bytes.data(), bytes.size(), &read, nullptr);
            manual_file_close(&file);
            got.push_back(std::string(CHAPTERS[i]) + (whole && read == bytes.size() && bytes == contents[CHAPTERS[i]]
                                                          ? ": its bytes"
                                                          : ": other bytes"));
        }
        if (planned) manual_plan_opens(nullptr, 0);
        system_calls_reset();
        manual_dir_close();
        return got;
    }

    std::map<std::string, std::string> contents;
};

TEST_F(ArchivePlanTest, EachOpenGivesWhatItGivesWithoutAPlanWhicheverCallFails) {
    const std::vector<int> in_order = {0, 1, 2, 3, 4};
    int descriptors = open_descriptor_count();
    std::vector<std::string> clean = open_all(false, in_order, CALL_READ, 0);
    ASSERT_EQ(clean, (std::vector<std::string>{"ONE.TXT: its bytes", "TWO.TXT: its bytes", "MISSING.TXT: missing",
                                               "THREE.TXT: its bytes", "FOUR.TXT: its bytes"}));
    EXPECT_EQ(open_all(true, in_order, CALL_READ, 0), clean);
    // With a plan the maps are given back later, and a member ahead fills the
    // map of the one closed before it: a failing map is one that fails
    // without a plan too; every other kind call by call.
    for (int kind : {CALL_READ, CALL_LSEEK, CALL_MAP}) {
        SCOPED_TRACE(system_call_name(kind));
        long before = system_call_count(kind);
        open_all(false, in_order, kind, 0);
        long calls = system_call_count(kind) - before;
        ASSERT_GT(calls, 4);
        std::set<std::vector<std::string>> alone;
        std::set<std::vector<std::string>> with_plan;
        for (long n = 1; n <= calls; ++n) {
            SCOPED_TRACE("call " + std::to_string(n));
            std::vector<std::string> without = open_all(false, in_order, kind, n);
            std::vector<std::string> with = open_all(true, in_order, kind, n);
            if (kind != CALL_MAP) {
                EXPECT_EQ(with, without);
            }
            alone.insert(without);
            with_plan.insert(with);
        }
        if (kind == CALL_MAP) {
            EXPECT_TRUE(std::includes(alone.begin(), alone.end(), with_plan.begin(), with_plan.end()));
        } else {
            EXPECT_EQ(with_plan, alone);
        }
        // Some failure met a member unpacked ahead.
        EXPECT_GT(alone.size(), 2u);
    }
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// A member's bytes are held in a mapping of the archive source's, no
// descriptor: with or without a plan, opening the chapters opens nothing
// past the archive itself.
TEST_F(ArchivePlanTest, MembersTakeNoDescriptor) {
    for (bool planned : {false, true}) {
        SCOPED_TRACE(planned ? "planned" : "one by one");
        ASSERT_FALSE(failure_known(manual_dir_open("m.zip", "MANUAL.INF")));
        long before = system_call_count(CALL_OPEN);
        if (planned) manual_plan_opens(CHAPTERS, 5);
        for (const char* name : CHAPTERS) {
            manual_file file;
            if (manual_open(name, &file)) manual_file_close(&file);
        }
        if (planned) manual_plan_opens(nullptr, 0);
        EXPECT_EQ(system_call_count(CALL_OPEN), before);
        manual_dir_close();
    }
}

TEST_F(ArchivePlanTest, AnOpenOutsideThePlanDropsWhatWasUnpackedAhead) {
    int descriptors = open_descriptor_count();
    // TWO.TXT is unpacked ahead once ONE.TXT is opened; FOUR.TXT is asked for
    // instead, then the plan is taken up again from there.
    EXPECT_EQ(open_all(true, {0, 4, 1, 3, 3, 2}, CALL_READ, 0),
              (std::vector<std::string>{"ONE.TXT: its bytes", "FOUR.TXT: its bytes", "TWO.TXT: its bytes",
                                        "THREE.TXT: its bytes", "THREE.TXT: its bytes", "MISSING.TXT: missing"}));
    EXPECT_EQ(open_descriptor_count(), descriptors);
    // The archive closed while a member is ahead.
    ASSERT_FALSE(failure_known(manual_dir_open("m.zip", "MANUAL.INF")));
    manual_plan_opens(CHAPTERS, 5);
    manual_file file;
    ASSERT_TRUE(manual_open("ONE.TXT", &file));
    manual_file_close(&file);
    manual_dir_close();
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

}  // namespace
