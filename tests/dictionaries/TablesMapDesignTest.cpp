#include "dictionaries/TablesMapDesign.h"
#include "tests/dictionaries/DictTestSupport.h"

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

TEST(TableColors, ParseAndFormat)
{
    const auto d = TTableColors::defaults().colors;
    struct Case {
        const char *stored;
        bool valid;
        std::array<int, 3> colors;
    };
    const Case cases[] = {
        {"32768;16711680;255", true, {32768, 16711680, 255}},
        {" 1; 2 ;3", true, {1, 2, 3}},
        {"32768;16711680", false, d},
        {"1;2;3;4", false, d},
        {"1;x;3", false, {1, d[1], d[2]}}, // the first part that is not a number stops the reading
        {"1;2;3;", true, {1, 2, 3}},
        {"", false, d},
    };
    for (const Case &c : cases) {
        bool valid = !c.valid;
        EXPECT_EQ(TTableColors::parse(c.stored, &valid).colors, c.colors) << c.stored;
        EXPECT_EQ(valid, c.valid) << c.stored;
    }
    EXPECT_EQ(TTableColors::parse("1;22;333").format(), "1;22;333");
}

struct TablesMapTest : DictFixture {
    QString tablesOf(const QString &hall)
    {
        return scalar("select list(id || ':' || coalesce(hall_id, 0) || ':' || x_coord || ',' || y_coord || "
                      "',' ||"
                      " width || ',' || height, ' ') from (select * from dict_tables where " +
                      hall + " order by id)")
            .toString();
    }
};

// A drop is stored at once; a deleted hall's tables return to the unplaced list, the only hall stays; the
// saved map reads back exactly; a hall-less database gets "Зал".
TEST_F(TablesMapTest, DropDeleteSaveAndRead)
{
    using namespace TablesMapStore;
    t.exec("update dict_tables set hall_id = null where id = 3;");
    ASSERT_EQ(unplacedTables().size(), 1);
    dropTable(3, 2, {15, 25});
    EXPECT_EQ(tablesOf("id = 3"), "3:2:15,25,40,40");
    EXPECT_TRUE(unplacedTables().isEmpty());
    EXPECT_EQ(placedTables(2).size(), 5);

    QList<TTableFrame> frames = placedTables(1);
    ASSERT_GE(frames.size(), 2);
    frames[0].bounds = QRect(11, 12, 50, 60);
    frames[1].bounds = QRect(101, 12, 50, 60);
    saveMap(frames, TTableColors::parse("1;2;3"));
    EXPECT_EQ(scalar("select param_value from cfg_parameters where param_name = 'TABLE COLORS'").toString(),
              "1;2;3");
    EXPECT_EQ(readColors().colors, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(TTableColors::read().colors, (std::array<int, 3>{1, 2, 3})); // what the order screen reads
    const QList<TTableFrame> back = placedTables(1);
    ASSERT_EQ(back.size(), frames.size());
    for (int i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].id, frames[i].id);
        EXPECT_EQ(back[i].bounds, frames[i].bounds);
    }

    EXPECT_TRUE(deleteHall(2));
    EXPECT_EQ(tablesOf("id = 3"), "3:0:15,25,40,40");
    EXPECT_EQ(unplacedTables().size(), 5);
    EXPECT_FALSE(deleteHall(1));
    EXPECT_EQ(scalar("select count(*) from dict_halls").toInt(), 1);

    t.exec("update dict_tables set hall_id = null; delete from dict_halls;");
    const auto h = halls();
    ASSERT_EQ(h.size(), 1);
    EXPECT_EQ(h[0].second, "Зал");
    EXPECT_EQ(halls().size(), 1);
}

// A save or a hall delete that fails half-way leaves the stored map as it was, seen from a second connection.
TEST_F(TablesMapTest, FailuresHalfWayChangeNothing)
{
    using namespace TablesMapStore;
    t.exec("set term ^;"
           "create exception e_test 'refused'^"
           "create trigger t_refuse for dict_tables before update as begin"
           " if (new.id = 2 or (new.id = 4 and new.hall_id is null)) then exception e_test; end^"
           "set term ;^");
    const QString before = tablesOf("1=1");
    QList<TTableFrame> frames = placedTables(1);
    for (TTableFrame &f : frames)
        f.bounds.translate(3, 3);
    EXPECT_THROW(saveMap(frames, TTableColors::parse("7;8;9")), EAppError);
    EXPECT_EQ(tablesOf("1=1"), before);
    EXPECT_TRUE(
        scalar("select param_value from cfg_parameters where param_name = 'TABLE COLORS'").isNull() ||
        scalar("select param_value from cfg_parameters where param_name = 'TABLE COLORS'").toString() !=
            "7;8;9");
    const int hallOf4 = scalar("select coalesce(hall_id, 0) from dict_tables where id = 4").toInt();
    ASSERT_GT(hallOf4, 0);
    EXPECT_THROW(deleteHall(hallOf4), EAppError);
    EXPECT_EQ(scalar("select count(*) from dict_halls where id = " + QString::number(hallOf4)).toInt(), 1);
    EXPECT_EQ(tablesOf("1=1"), before);
}
