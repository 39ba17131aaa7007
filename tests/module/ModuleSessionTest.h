#pragma once

#include "HostConnection.h"

#include "StationConfig.h"
#include "TDataModule_Library.h"

#include <gtest/gtest.h>
#include <memory>

// A test database for the suite (with the test role password stored), and for each test
// the station's configuration pointing at it, a host connection, and a fresh data
// module, not yet given the host's session.
class ModuleSessionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db = new TestDatabase();
        db->storeRolePassword(QLatin1String(TestRolePassword));
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }

    void SetUp() override
    {
        StationConfig config;
        config.conninfo = db->conninfo();
        config.rolePassword = QString::fromLatin1(TestRolePassword);
        config.company = 2;
        StationConfig::setCurrent(config);
        host = std::make_unique<HostConnection>(*db);
        module = std::make_unique<TDataModule_Library>();
    }
    void TearDown() override
    {
        module.reset();
        host.reset();
    }

    static inline TestDatabase *db = nullptr;
    std::unique_ptr<HostConnection> host;
    std::unique_ptr<TDataModule_Library> module;
};
