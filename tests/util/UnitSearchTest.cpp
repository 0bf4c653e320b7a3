#include "util/UnitSearch.h"

#include <QString>

#include <gtest/gtest.h>

// The block-wise search must agree with the library's at every position, on
// both sides of each eight-unit block and from every starting point.
TEST(UnitSearchTest, AgreesWithTheLibrarySearchEverywhere)
{
    for (qsizetype length = 0; length <= 40; ++length) {
        for (qsizetype at = -1; at < length; ++at) {
            QString text(length, QChar(u'a'));
            if (at >= 0) {
                text[at] = QChar(u'#');
                if (at + 3 < length)
                    text[at + 3] = QChar(u'#');
            }
            // A unit whose low byte matches must not count.
            if (length > 1)
                text[length - 1] = QChar(u'\u2323');
            for (qsizetype from = 0; from <= length; ++from)
                ASSERT_EQ(UnitSearch::IndexOf(text, u'#', from), text.indexOf(u'#', from)) << length << ' ' << at << ' ' << from;
            ASSERT_EQ(UnitSearch::LastIndexOf(text, u'#'), text.lastIndexOf(u'#')) << length << ' ' << at;
        }
    }
    EXPECT_EQ(UnitSearch::IndexOf(QStringView(), u'#'), -1);
    EXPECT_EQ(UnitSearch::LastIndexOf(QStringView(), u'#'), -1);
}
