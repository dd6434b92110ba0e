#include "dictionaries/TablesMapDesign.h"

#include <gtest/gtest.h>

using namespace MapAlign;

TEST(MapAlign, HalfToEven)
{
    const int cases[][3] = {{90, 2, 45}, {5, 2, 2},  {7, 2, 4},  {-5, 2, -2},  {-7, 2, -4},
                            {10, 4, 2},  {14, 4, 4}, {11, 3, 4}, {-11, 3, -4}, {0, 5, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(roundHalfEven(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
}

TEST(MapAlign, AlignmentsOnTheReference)
{
    const QList<QRect> frames{{10, 20, 40, 40}, {100, 5, 60, 30}, {50, 70, 20, 50}};
    struct Case {
        Kind kind;
        QList<QRect> want;
    };
    const Case cases[] = {
        {Kind::Left, {{10, 20, 40, 40}, {10, 5, 60, 30}, {10, 70, 20, 50}}},
        {Kind::Right, {{10, 20, 40, 40}, {-10, 5, 60, 30}, {30, 70, 20, 50}}},
        {Kind::Top, {{10, 20, 40, 40}, {100, 20, 60, 30}, {50, 20, 20, 50}}},
        {Kind::Bottom, {{10, 20, 40, 40}, {100, 30, 60, 30}, {50, 10, 20, 50}}},
        {Kind::SameSize, {{10, 20, 40, 40}, {100, 5, 40, 40}, {50, 70, 40, 40}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(align(c.kind, frames, {0, 1, 2}), c.want) << int(c.kind);
    EXPECT_EQ(align(Kind::Left, frames.mid(0, 1), {0}), frames.mid(0, 1));
}

// Lefts 10, 50, 100 marked in that order: the step is 45, so the middle goes to 55. The frames between the
// first and last marked are spaced in their order on the plan, and a half step goes to the even neighbour.
TEST(MapAlign, EqualSpacing)
{
    EXPECT_EQ(align(Kind::HSpaceEqual, {{10, 0, 40, 40}, {50, 9, 40, 40}, {100, 0, 40, 40}}, {0, 1, 2})[1],
              QRect(55, 9, 40, 40));
    EXPECT_EQ(align(Kind::HSpaceEqual, {{10, 0, 40, 40}, {100, 0, 40, 40}}, {0, 1}),
              (QList<QRect>{{10, 0, 40, 40}, {100, 0, 40, 40}}));
    // first 0, last 9 over three steps of 3; the frames between by drawing order (frame 2 is drawn first)
    const auto v =
        align(Kind::VSpaceEqual, {{0, 0, 5, 5}, {0, 1, 5, 5}, {0, 8, 5, 5}, {0, 9, 5, 5}}, {0, 2, 1, 3});
    EXPECT_EQ(v[2].top(), 3);
    EXPECT_EQ(v[1].top(), 6);
    // (5 - 0) / 2 = 2.5 goes to 2
    EXPECT_EQ(align(Kind::HSpaceEqual, {{0, 0, 5, 5}, {1, 0, 5, 5}, {5, 0, 5, 5}}, {0, 1, 2})[1].left(), 2);
}
