#include "uikit/ReadCodeBar.h"
#include "core/PrgSettings.h"
#include "core/UnitOfWork.h"

#include "tests/support/TempDatabase.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

// Types the keys of a scan into the window after Read has started.
void typeLater(QWidget *target, const QString &text, bool terminate)
{
    QTimer::singleShot(10, target, [=] {
        for (QChar c : text)
            QTest::keyClick(target, c.toLatin1());
        if (terminate)
            QTest::keyClick(target, Qt::Key_Tab);
    });
}

struct TerminatorAndPrefix {
    quint16 terminator = Settings::DataTerminator, prefix = Settings::DataPrefix;
    ~TerminatorAndPrefix()
    {
        Settings::DataTerminator = terminator;
        Settings::DataPrefix = prefix;
    }
};

} // namespace

TEST(ReadCodeBar, ScanEndsAtTerminatorOrTimeOut)
{
    TerminatorAndPrefix saved;
    Settings::DataTerminator = 9;
    Settings::DataPrefix = '#';
    QWidget w;
    auto *edit = new QLineEdit(&w);
    w.show();
    edit->setFocus();
    TReadCodeBar reader(&w);
    // The terminator ends the scan: well before a time-out made long, which a busy machine cannot stretch
    // the scan to.
    reader.scanTimeoutMs = 5000;
    typeLater(edit, "60-01", true);
    QElapsedTimer t;
    t.start();
    // Decode needs the database; what Read collected is left in Origin even when the look-up fails.
    try {
        reader.Read(&w, Qt::Key_4, Qt::NoModifier, "4");
    } catch (...) {
    }
    EXPECT_LT(t.elapsed(), reader.scanTimeoutMs / 2);
    EXPECT_EQ(reader.Origin, "460-01");  // punctuation arrives as typed
    EXPECT_TRUE(edit->text().isEmpty()); // the scan never reached the focused control

    // Without it the scan lasts its time-out.
    reader.scanTimeoutMs = 300;
    typeLater(edit, "77", false);
    t.restart();
    try {
        reader.Read(&w, Qt::Key_1, Qt::NoModifier, "1");
    } catch (...) {
    }
    EXPECT_GE(t.elapsed(), 290);
    EXPECT_EQ(reader.Origin, "177");

    // The prefix with Shift starts a scan (also as a character outside the key range) and is dropped.
    typeLater(edit, "55", true);
    try {
        reader.Read(&w, Qt::Key_NumberSign, Qt::ShiftModifier, "#");
    } catch (...) {
    }
    EXPECT_EQ(reader.Origin, "55");

    // The focus moves to another control during a scan: afterwards both controls take their keys again.
    auto *other = new QLineEdit(&w);
    other->show();
    QTimer::singleShot(10, other, [other] { other->setFocus(); });
    t.restart();
    try {
        reader.Read(&w, Qt::Key_2, Qt::NoModifier, "2");
    } catch (...) {
    }
    QTest::keyClicks(edit, "12");
    QTest::keyClicks(other, "34");
    EXPECT_EQ(edit->text(), "12");
    EXPECT_EQ(other->text(), "34");

    // a key outside 43-90 starts no scan: a blank code
    EXPECT_FALSE(reader.Read(&w, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(reader.CodeBar.isEmpty());
}

TEST(ReadCodeBar, DecodeLooksTheCodeUpAmongTheArticles)
{
    TempDatabase db{TempDatabase::SchemaAndDemo};
    // a second item on the code of item 121; group 4 sells by weight
    Db::Exec(QStringLiteral(
        "insert into dict_articles (id, article, assort_id) values (90, '4820000000028', 112)"));
    Db::Exec(QStringLiteral("update dict_groups set attributes=2 where id=4"));
    TReadCodeBar reader;
    QStringList offered;
    QPoint at;
    int answer = 2;
    reader.MenuX = 70;
    reader.MenuY = 90;
    reader.chooser = [&](const QStringList &names, int x, int y) {
        offered = names;
        at = QPoint(x, y);
        return answer;
    };

    // both names offered (by name) at the menu point; the second chosen gives its item and group
    EXPECT_TRUE(reader.Decode(QStringLiteral("4820000000028")));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Капучино"), QStringLiteral("Пиво светлое 0,5")}));
    EXPECT_EQ(at, QPoint(70, 90));
    EXPECT_TRUE(reader.CodeExist);
    EXPECT_EQ(reader.CodeTov, 121);
    EXPECT_EQ(reader.CodeGrp, 4);
    EXPECT_EQ(reader.CodeBarType, cbtWeight);
    EXPECT_EQ(reader.CodeBar, QStringLiteral("4820000000028"));

    // none chosen: no item, the choice marked as dismissed
    answer = 0;
    EXPECT_TRUE(reader.Decode(QStringLiteral("4820000000028")));
    EXPECT_FALSE(reader.CodeExist);
    EXPECT_TRUE(reader.ChoiceDismissed);

    // found nowhere: true, CodeExist false, the last item and group kept; a quote stays data
    reader.Decode(QStringLiteral("4820000000011"));
    ASSERT_EQ(reader.CodeTov, 111);
    for (const char *code : {"0000", "1' or '1'='1"}) {
        EXPECT_TRUE(reader.Decode(QString::fromLatin1(code)));
        EXPECT_FALSE(reader.CodeExist) << code;
        EXPECT_FALSE(reader.ChoiceDismissed) << code;
        EXPECT_EQ(reader.CodeTov, 111) << code;
        EXPECT_EQ(reader.CodeGrp, 3) << code;
        EXPECT_EQ(reader.CodeBarType, cbtNone) << code;
    }

    // blank: false with CodeBar empty, the text kept in Origin
    EXPECT_FALSE(reader.Decode(QStringLiteral("  ")));
    EXPECT_TRUE(reader.CodeBar.isEmpty());
    EXPECT_EQ(reader.Origin, QStringLiteral("  "));
}
