/*
 * Loads small INI files through StationConfig and checks which source wins for a setting: the
 * environment before the file, the file before the default, with a lower limit put on the chosen
 * number. The fixture writes the file anew for each case and puts back the variables in its list,
 * since the environment belongs to the whole process and outlives a test. Two further tests hold
 * the table from StationConfig::settings() against unknownKeys() and against the installed example
 * file.
 */
#include "StationConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// An INI file of its own, and the variables of the settings under test unset for the test,
// restored after.
class StationConfigFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : Variables) {
            // Read before the unset below. Whether the variable was set is kept apart from its
            // value, as qgetenv gives an empty array both for an unset and for an empty one.
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qunsetenv(name);
        }
    }
    void TearDown() override
    {
        for (const Saved &v : m_saved) {
            if (v.wasSet)
                qputenv(v.name, v.value);
            else
                qunsetenv(v.name);
        }
    }

    // nullptr and "" are different requests: the second leaves the variable set to nothing, which
    // switches the metrics address off.
    static void setEnvironment(const char *name, const char *value) // nullptr: unset
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

    QString write(const QByteArray &text)
    {
        // The path is the same on each call, so Truncate is needed to drop the text of the
        // previous case; QFile's destructor closes the file before the caller reads it.
        const QString path = m_dir.filePath(QStringLiteral("korva-station.ini"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return path;
    }

    static constexpr const char *Variables[] = {"KORVA_LABEL_PAUSE_MS", "KORVA_RESTART_INTERVAL_MS",
                                                "KORVA_METRICS_LISTEN"};
    struct Saved
    {
        const char *name;
        bool wasSet;
        QByteArray value;
    };

    QTemporaryDir m_dir;
    std::vector<Saved> m_saved;
};

TEST_F(StationConfigFile, TheLabelPause_Is800UnlessTheFileOrTheEnvironmentSetsIt)
{
    // The environment's 5 beats the file's 20. A negative number is raised to 0, but text that is
    // no number gives 800 and not 0, so a failed conversion is told apart from a real zero.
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
        // Also called with nullptr: the 5 of the third case would otherwise still win over the 0
        // of the fourth.
        setEnvironment("KORVA_LABEL_PAUSE_MS", caso.environment);
        EXPECT_EQ(StationConfig::load(write(caso.ini)).labelPauseMs, caso.pausa)
            << caso.ini << " / " << (caso.environment ? caso.environment : "(unset)");
    }
}

TEST_F(StationConfigFile, TheRestartInterval_Is25MinutesUnlessSet_AndNeverUnderASecond)
{
    // The limit applies whichever source gave the number: 999 from the file and -5000 from the
    // environment both become 1000, while 1000 itself stays. The default of 1500000 is 25 * 60 *
    // 1000.
    const struct
    {
        const char *ini;
        const char *environment; // nullptr: unset
        int intervalo;
    } casos[] = {
        {"", nullptr, 1500000},
        {"[station]\nrestart_interval_ms=60000\n", nullptr, 60000},
        {"[station]\nrestart_interval_ms=60000\n", "4000", 4000},
        {"", "1000", 1000},
        {"[station]\nrestart_interval_ms=999\n", nullptr, 1000}, // raised to the least
        {"[station]\nrestart_interval_ms=0\n", nullptr, 1000},
        {"", "-5000", 1000},
        {"[station]\nrestart_interval_ms=logo\n", nullptr, 1500000}, // not a number: the default
    };
    for (const auto &caso : casos) {
        setEnvironment("KORVA_RESTART_INTERVAL_MS", caso.environment);
        EXPECT_EQ(StationConfig::load(write(caso.ini)).restartIntervalMs, caso.intervalo)
            << caso.ini << " / " << (caso.environment ? caso.environment : "(unset)");
    }
}

TEST_F(StationConfigFile, TheEquipmentRetry_IsThreeSecondsUnlessSet_AndNeverUnder100Ms)
{
    // 0 is raised to 100 rather than taken as a wish for the default, and so is the environment's
    // -1.
    const struct
    {
        const char *ini;
        const char *environment; // nullptr: unset
        int intervalo;
    } casos[] = {
        {"", nullptr, 3000},
        {"[station]\nequipment_retry_ms=500\n", nullptr, 500},
        {"[station]\nequipment_retry_ms=500\n", "200", 200},
        {"[station]\nequipment_retry_ms=0\n", nullptr, 100}, // no busy retrying
        {"", "-1", 100},
        {"[station]\nequipment_retry_ms=depois\n", nullptr, 3000}, // not a number: the default
    };
    for (const auto &caso : casos) {
        setEnvironment("KORVA_EQUIPMENT_RETRY_MS", caso.environment);
        EXPECT_EQ(StationConfig::load(write(caso.ini)).equipmentRetryMs, caso.intervalo)
            << caso.ini << " / " << (caso.environment ? caso.environment : "(unset)");
    }
}

TEST_F(StationConfigFile, UnknownKeys_AreNamed_AndEveryKeyOfTheTableIsKnown)
{
    // label_pause stands next to label_pause_ms, so the match has to be on the whole key and not
    // on its beginning. The empty section at the end adds nothing to the result.
    QByteArray ini = "[database]\nconinfo=x\n[station]\nlabel_pause=5\nlabel_pause_ms=5\n"
                     "[session]\n";
    for (const StationConfig::Setting &s : StationConfig::settings()) {
        const QList<QByteArray> partes = QByteArray(s.key).split('/');
        ini += "[" + partes[0] + "]\n" + partes[1] + "=1\n";
    }
    const QStringList desconhecidas = StationConfig::unknownKeys(write(ini));
    EXPECT_EQ(desconhecidas, (QStringList{QStringLiteral("database/coninfo"),
                                          QStringLiteral("station/label_pause")}));
}

// The installed example file lists every key, active or commented out, in its section, and
// none the station does not read.
TEST(ExampleConfiguration, ListsEveryKeyOfTheTable_InItsSection)
{
    QFile file(QStringLiteral(KORVA_EXAMPLE_CONFIG));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList listadas;
    QString secao;
    while (!file.atEnd()) {
        QString linha = QString::fromUtf8(file.readLine()).trimmed();
        // Looked at before the semicolon goes, so a commented-out header does not change the
        // section.
        if (linha.startsWith(QLatin1Char('[')) && linha.endsWith(QLatin1Char(']'))) {
            secao = linha.mid(1, linha.size() - 2);
            continue;
        }
        // One semicolon is taken off but no blank after it: ";listen=x" counts as a key, ";
        // listen=x" does not, as its name then begins with a space.
        if (linha.startsWith(QLatin1Char(';')))
            linha = linha.mid(1);
        // -1 when there is no "="; the test below for more than 0 leaves out such lines and those
        // with an empty name.
        const qsizetype igual = linha.indexOf(QLatin1Char('='));
        const QString nome = linha.left(igual);
        // a key: one word before "=" (comment prose has spaces)
        if (igual > 0 && !nome.contains(QLatin1Char(' ')))
            listadas << secao + QLatin1Char('/') + nome;
    }
    QStringList tabela;
    for (const StationConfig::Setting &s : StationConfig::settings())
        tabela << QString::fromUtf8(s.key);
    // Sorted because the order may differ; a key listed twice in the file still makes the lists
    // unequal.
    listadas.sort();
    tabela.sort();
    EXPECT_EQ(listadas, tabela);
}

TEST_F(StationConfigFile, TheMetricsAddress_IsNoneUnlessTheFileOrTheEnvironmentSetsIt)
{
    // Unlike an unset variable, one set to nothing counts as a choice and hides the file's
    // address. Blanks inside the quotes are trimmed.
    const struct
    {
        const char *ini;
        const char *environment; // nullptr: unset
        const char *endereco;
    } casos[] = {
        {"", nullptr, ""},
        {"[metrics]\nlisten=127.0.0.1:9464\n", nullptr, "127.0.0.1:9464"},
        {"[metrics]\nlisten=127.0.0.1:9464\n", "0.0.0.0:9500", "0.0.0.0:9500"},
        {"[metrics]\nlisten=127.0.0.1:9464\n", "", ""}, // set empty: switched off
        {"[metrics]\nlisten = \" 127.0.0.1:9464 \"\n", nullptr, "127.0.0.1:9464"},
    };
    for (const auto &caso : casos) {
        setEnvironment("KORVA_METRICS_LISTEN", caso.environment);
        EXPECT_EQ(StationConfig::load(write(caso.ini)).metricsListen, QLatin1String(caso.endereco))
            << caso.ini << " / " << (caso.environment ? caso.environment : "(unset)");
    }
}

} // namespace
