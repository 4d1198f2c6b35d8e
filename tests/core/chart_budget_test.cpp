// Fitting keysounds into a budget: the nearest of one instrument and pitch merge, velocities
// first, and the most played keysound stands for those merged into it.

#include <gtest/gtest.h>

#include <vector>

#include "chart/KeysoundBudget.h"

namespace sorivanta {
namespace {

TEST(KeysoundBudget, WithinBudgetEveryKeysoundStays) {
    const std::vector<BudgetItem> items = {{0, 60, 48, 100, 1}, {0, 60, 48, 101, 1}, {1, 60, 48, 100, 1}};
    const BudgetPlan plan = planKeysoundBudget(items, 3);
    EXPECT_TRUE(plan.fits);
    EXPECT_EQ(plan.kept, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(plan.keptIndex, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(plan.mergedCount, 0);
}

TEST(KeysoundBudget, VelocitiesMergeBeforeLengthsAndTheMostPlayedStands) {
    const std::vector<BudgetItem> items = {
        {0, 60, 48, 100, 1},  // 0: merges into 1, which more notes play
        {0, 60, 48, 104, 5},  // 1
        {0, 62, 48, 60, 3},   // 2: a length 4 % away from 3, merged only when the budget asks more
        {0, 62, 50, 60, 1},   // 3
    };
    struct Case {
        int32_t budget;
        std::vector<int32_t> kept;
        std::vector<int32_t> keptIndex;
        int32_t velocityChange;
        int64_t lengthChange;
    };
    for (const Case& c : {Case{3, {1, 2, 3}, {0, 0, 1, 2}, 4, 0}, Case{2, {1, 2}, {0, 0, 1, 1}, 4, 2}}) {
        const BudgetPlan plan = planKeysoundBudget(items, c.budget);
        EXPECT_TRUE(plan.fits) << c.budget;
        EXPECT_EQ(plan.kept, c.kept) << c.budget;
        EXPECT_EQ(plan.keptIndex, c.keptIndex) << c.budget;
        EXPECT_EQ(plan.mergedCount, 4 - c.budget);
        EXPECT_EQ(plan.largestVelocityChange, c.velocityChange) << c.budget;
        EXPECT_EQ(plan.largestLength192Change, c.lengthChange) << c.budget;
    }
}

TEST(KeysoundBudget, NeverJoinsTwoInstrumentsOrTwoPitches) {
    // 3 instruments x 8 pitches x 25 lengths x 5 velocities: 3000 keysounds, 24 sounds at least.
    std::vector<BudgetItem> items;
    for (uint32_t instrument = 0; instrument < 3; ++instrument)
        for (uint8_t pitch = 60; pitch < 68; ++pitch)
            for (int64_t length = 1; length <= 25; ++length)
                for (uint8_t velocity = 40; velocity < 140; velocity += 20)
                    items.push_back({instrument, pitch, length * 7, velocity, length % 3 + 1});
    ASSERT_EQ(items.size(), 3000u);
    for (const int32_t budget : {1295, 200, 24}) {
        const BudgetPlan plan = planKeysoundBudget(items, budget);
        ASSERT_TRUE(plan.fits) << budget;
        EXPECT_LE(static_cast<int32_t>(plan.kept.size()), budget);
        EXPECT_EQ(plan.mergedCount, 3000 - static_cast<int32_t>(plan.kept.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            const BudgetItem& kept =
                items[static_cast<size_t>(plan.kept[static_cast<size_t>(plan.keptIndex[i])])];
            ASSERT_EQ(kept.instrument, items[i].instrument) << budget << " " << i;
            ASSERT_EQ(kept.pitch, items[i].pitch) << budget << " " << i;
        }
    }
    EXPECT_FALSE(planKeysoundBudget(items, 23).fits);
}

TEST(KeysoundBudget, ChordsJoinOnlyChordsOfTheSamePitches) {
    // Four keysounds whose lowest pitch is 48: two chords of the same pitches, a chord of others
    // and the note alone, all of one length and nearly one velocity.
    const std::vector<BudgetItem> items = {
        {0, 48, 48, 100, 1, 1}, {0, 48, 48, 104, 2, 1}, {0, 48, 48, 100, 1, 2}, {0, 48, 48, 100, 1, 0}};
    const BudgetPlan plan = planKeysoundBudget(items, 3);
    ASSERT_TRUE(plan.fits);
    EXPECT_EQ(plan.kept, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(plan.keptIndex, (std::vector<int32_t>{0, 0, 1, 2}));
    EXPECT_EQ(plan.largestVelocityChange, 4);
    EXPECT_FALSE(planKeysoundBudget(items, 2).fits);
}

}  // namespace
}  // namespace sorivanta
