/*
 * Pins the text form of a CSV table, the padding of rows when columns are inserted, and the
 * indexes that are refused.
 */
#include "core/CsvDocument.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using Pipeline::Metrics::Shared::CsvDocument;

TEST(CsvDocument, QuotesOnlyCellsThatNeedIt)
{
    struct Case {
        std::string cell;
        std::string written;
    };
    // A comma, space, double quote, line feed or carriage return brings quotes, and inner quotes
    // are doubled; an empty cell and a tab stay bare.
    const std::vector<Case> cases = {
        {"sub-01_pet.nii.gz", "sub-01_pet.nii.gz"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"my scan.nii", "\"my scan.nii\""},
        {"a\"b.nii", "\"a\"\"b.nii\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"tab\tkept", "tab\tkept"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvDocument::quoteCell(c.cell), c.written) << c.cell;
    }
}

TEST(CsvDocument, WritesHeaderAndRowsWithInsertedColumnsPadded)
{
    CsvDocument table({"A", "C"});
    const auto first = table.appendRow();
    table.setCell(first, 0, "a1");
    table.setCell(first, 1, "c1");
    // Moves c1 from index 1 to 2 and leaves an empty B cell in the first row. The later insert at
    // 3 equals the column count and so appends.
    table.insertColumn(1, "B");
    const auto second = table.appendRow();
    table.setCell(second, 1, "b 2");
    table.insertColumn(3, "D");

    EXPECT_EQ(table.toString(), "A,B,C,D\na1,,c1,\n,\"b 2\",,\n");
    EXPECT_EQ(table.findColumn("C"), 2u);
    EXPECT_FALSE(table.findColumn("Z").has_value());
    EXPECT_EQ(table.rowCount(), 2u);
}

TEST(CsvDocument, RejectsCellsAndColumnsOutsideTheTable)
{
    CsvDocument table({"A"});
    // No row exists yet, so even index 0 is out of range.
    EXPECT_THROW(table.setCell(0, 0, "x"), std::out_of_range);
    table.appendRow();
    EXPECT_THROW(table.setCell(0, 1, "x"), std::out_of_range);
    EXPECT_THROW(table.insertColumn(2, "B"), std::out_of_range);
}
