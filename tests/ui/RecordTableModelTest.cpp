/*
 * Checks that the table model matches column names to record keys without regard to case, applies
 * a column's formatter, and gives empty text for a null value.
 */
#include "RecordTableModel.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

TEST(RecordTableModel, ShowsFieldsUnderTheirCaptionsWhateverTheCaseOfTheirNames)
{
    RecordTableModel model;
    model.setColumns({{QStringLiteral("Empresa"), QStringLiteral("CODIGO_EMPRESA")},
                      {QStringLiteral("Data"), QStringLiteral("data"),
                       [](const QVariant &v) { return v.toDate().toString("dd/MM/yyyy"); }}});
    // Key case differs from the columns on purpose: "DATA" feeds column "data", whose formatter
    // turns 2024-03-09 into "09/03/2024". The second record has a null code and no date at all.
    model.setRecords(
        {{{QStringLiteral("codigo_empresa"), 7}, {QStringLiteral("DATA"), QDate(2024, 3, 9)}},
         {{QStringLiteral("CODIGO_EMPRESA"), QVariant()}}});

    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Empresa"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Data"));
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("7"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("09/03/2024"));
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QString()); // null shows nothing
    EXPECT_EQ(model.value(0, QStringLiteral("Codigo_Empresa")).toInt(), 7);
}

} // namespace
