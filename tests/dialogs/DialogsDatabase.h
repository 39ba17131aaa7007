#pragma once

#include "Database.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>
#include <memory>

// A suite whose tests share one fresh plant database, reached as "Data_Base" over a
// connection the suite owns (as the host's connection is owned by the host).
class DialogsDatabase : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    static TestDatabase &fixture() { return s_shared->fixture; }
    // Runs a query on "Data_Base" and returns the first column of its first row.
    static QVariant scalar(const QString &sql);

private:
    struct Shared
    {
        Shared();
        ~Shared();
        TestDatabase fixture;
        PGconn *connection;
        Database database;
    };
    static std::unique_ptr<Shared> s_shared;
};
