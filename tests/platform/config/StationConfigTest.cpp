#include "StationConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An INI file of its own and the pause's variable unset for the test, restored after.
class StationConfigFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = qgetenv("KORVA_LABEL_PAUSE_MS");
        m_wasSet = qEnvironmentVariableIsSet("KORVA_LABEL_PAUSE_MS");
        qunsetenv("KORVA_LABEL_PAUSE_MS");
    }
    void TearDown() override
    {
        if (m_wasSet)
            qputenv("KORVA_LABEL_PAUSE_MS", m_saved);
        else
            qunsetenv("KORVA_LABEL_PAUSE_MS");
    }

    QString write(const QByteArray &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("korva-station.ini"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return path;
    }

    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_wasSet = false;
};

TEST_F(StationConfigFile, TheLabelPause_Is800UnlessTheFileOrTheEnvironmentSetsIt)
{
    const struct
    {
        const char *ini;
        const char *environment; // nullptr: unset
        int pausa;
    } casos[] = {
        {"", nullptr, 800},
        {"[station]\nlabel_pause_ms=20\n", nullptr, 20},
        {"[station]\nlabel_pause_ms=20\n", "5", 5},
        {"[station]\nlabel_pause_ms=0\n", nullptr, 0},
        {"[station]\nlabel_pause_ms=-3\n", nullptr, 0},       // no negative pause
        {"[station]\nlabel_pause_ms=rapido\n", nullptr, 800}, // not a number: the default
    };
    for (const auto &caso : casos) {
        if (caso.environment)
            qputenv("KORVA_LABEL_PAUSE_MS", caso.environment);
        else
            qunsetenv("KORVA_LABEL_PAUSE_MS");
        EXPECT_EQ(StationConfig::load(write(caso.ini)).labelPauseMs, caso.pausa)
            << caso.ini << " / " << (caso.environment ? caso.environment : "(unset)");
    }
}

} // namespace
