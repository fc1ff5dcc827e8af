#include "app/busy_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kOk = 1;
constexpr int kCancel = 2;

// A test that, while it runs, asks for a second test and for the given ends of the dialog.
struct Session {
    BusyRules rules;
    int testsRun = 0;
    std::vector<std::optional<int>> afters;

    void Run(const std::vector<int>& endsDuringTest) {
        rules.RunTest(
            [&] {
                ++testsRun;
                rules.RunTest([&] { ++testsRun; },
                              [&](std::optional<int> end) { afters.push_back(end); });
                for (const int end : endsDuringTest) {
                    EXPECT_TRUE(rules.DeferEnd(end));
                }
            },
            [&](std::optional<int> end) { afters.push_back(end); });
    }
};

TEST(BusyRules, ASecondTestDuringATestIsDroppedAndTheFirstEndRequestFollowsIt) {
    struct Case {
        std::vector<int> endsDuringTest;
        std::optional<int> carriedOut;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{kCancel}, kCancel},
        {{kOk, kCancel}, kOk},
    };
    for (const Case& c : cases) {
        Session session;
        session.Run(c.endsDuringTest);
        EXPECT_EQ(session.testsRun, 1);
        ASSERT_EQ(session.afters.size(), 1u);
        EXPECT_EQ(session.afters[0], c.carriedOut);
        EXPECT_FALSE(session.rules.TestRunning());
    }
}

TEST(BusyRules, OutsideATestAnEndIsTheCallersToCarryOutAndIsNotKeptForTheNextTest) {
    Session session;
    EXPECT_FALSE(session.rules.DeferEnd(kCancel));
    session.Run({});
    ASSERT_EQ(session.afters.size(), 1u);
    EXPECT_EQ(session.afters[0], std::nullopt);
}

} // namespace
