/*
 * Runs the U_KORVA routines against a real PostgreSQL database, through a data module that has
 * taken over the host's session. The routines take no connection: DBSync in SetUp gives the module
 * the host's handle, so a SET or CALL issued through host changes what they see next. Rows are
 * prepared through db or host, and results are read back through host or from the return value.
 * The database lasts for the whole suite, so tests that alter shared rows put them back or work
 * under keys of their own.
 */
#include "ModalWatch.h"
#include "ModuleSessionTest.h"

#include "DatabaseError.h"
#include "KorvaError.h"
#include "StationConfig.h"
#include "StationScreenLauncher.h"
#include "TDataModule_Library.h"
#include "U_KORVA.h"

#include <QBuffer>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Encodes a 12 by 7 picture of one colour in memory. The size and colour are what the logo test
// later recognises it by.
QByteArray picture(const char *format, QColor colour)
{
    QImage image(12, 7, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The routines on a module that took over a host's session, as after DBSync.
class UKorva : public ModuleSessionTest
{
protected:
    // Hides the base class's function of the same name, so it has to call that one itself, and
    // first: it creates db. The inherited TearDownTestSuite still deletes it.
    static void SetUpTestSuite()
    {
        ModuleSessionTest::SetUpTestSuite();
        // Four logo situations: a PNG, none at all, four bytes that are no picture, and a BMP. The
        // pictures travel as hexadecimal text inside the statement, and decode turns them back
        // into bytes.
        db->execute(QStringLiteral("INSERT INTO korva_fis.empresa (codigo_empresa, razao_social, "
                                   "logotipo, sif) VALUES "
                                   "(1, 'Frigorífico Água Clara', decode('%1', 'hex'), 1234), "
                                   "(2, 'Sem Logotipo Ltda', NULL, NULL), "
                                   "(3, 'Logotipo Estragado', decode('00112233', 'hex'), NULL), "
                                   "(4, 'Logotipo em Bitmap', decode('%2', 'hex'), NULL)")
                        .arg(QString::fromLatin1(picture("PNG", Qt::red).toHex()),
                             QString::fromLatin1(picture("BMP", Qt::blue).toHex())));
    }
    void SetUp() override
    {
        // The base creates both host and module, so it must come before DBSync.
        ModuleSessionTest::SetUp();
        module->DBSync(host->handle());
    }

    // Gives a list's rows as numero|data|caracter joined by ";", for example "3|-|-". The "-" is
    // needed because concat_ws skips nulls, which would shift the columns. For an empty list
    // string_agg yields null, which scalar turns into an empty string.
    QString clausulaIn(int chave) const
    {
        return host->scalar(
            QStringLiteral("SELECT string_agg(concat_ws('|', coalesce(numero::text, '-'), "
                           "coalesce(data::text, '-'), coalesce(caracter, '-')), ';') "
                           "FROM korva.clausula_in WHERE chave = %1")
                .arg(chave));
    }
};

// Wall-clock readings compared on one scale, whatever zone they were read in.
qint64 wallMsecs(const QDateTime &dt)
{
    // Relabels the date and time as UTC without converting them, so 10:00 read in Tokyo and 10:00
    // read in UTC give the same number.
    return QDateTime(dt.date(), dt.time(), Qt::UTC).toMSecsSinceEpoch();
}

TEST_F(UKorva, DataServidor_IsTheServerClockAsTheSessionTimeZoneReadsIt)
{
    const struct
    {
        const char *zone;
        int offsetHours;
    } cases[] = {{"Asia/Tokyo", 9}, {"UTC", 0}, {"America/Noronha", -2}};
    for (const auto &c : cases) {
        host->exec(QStringLiteral("SET TIME ZONE '%1'").arg(QLatin1String(c.zone)));
        // The expected wall clock is UTC plus the zone's offset: at 12:00 UTC, Tokyo's 9 hours add
        // 32400000 ms and give 21:00. Readings taken before and after the call bracket the
        // server's.
        const qint64 before = QDateTime::currentMSecsSinceEpoch() + c.offsetHours * 3600000LL;
        const qint64 server = wallMsecs(DataServidor());
        const qint64 after = QDateTime::currentMSecsSinceEpoch() + c.offsetHours * 3600000LL;
        // The server keeps microseconds, the reading milliseconds.
        EXPECT_GE(server, before - 1) << c.zone;
        EXPECT_LE(server, after) << c.zone;
    }
}

TEST_F(UKorva, AModalScreen_ComparesTheServerClockOfTheSessionWithTheLocalOne)
{
    // The session's zone is set relative to this machine's, so the test gives the same result
    // wherever it runs.
    const double localHours = QDateTime::currentDateTime().offsetFromUtc() / 3600.0;
    const struct
    {
        double sessionMinusLocalHours;
        const char *shown;
    } cases[] = {{0, "QDialog"}, {5, "QMessageBox"}, {-5, "QMessageBox"}};
    for (const auto &c : cases) {
        // PostgreSQL takes a bare number as hours east of UTC: with a local offset of -3, the case
        // 5 sets the zone to 2. Five hours either way is past the three the launcher tolerates.
        host->exec(QStringLiteral("SET TIME ZONE %1").arg(localHours + c.sessionMinusLocalHours));
        ModalWatch watch;
        // Without a clocks argument the launcher uses its own pair, which is what this test is
        // about. The dialog is on the heap because the launcher deletes it.
        showStationScreen(new QDialog, true);
        ASSERT_EQ(watch.seen().size(), 1);
        EXPECT_EQ(watch.seen().first().className, QLatin1String(c.shown))
            << c.sessionMinusLocalHours;
    }
}

TEST_F(UKorva, EmpresaAtual_IsTheSessionsCompanyAsAnInteger)
{
    host->exec(QStringLiteral("CALL pkg_korva.set_empresa(2)"));
    const Variant empresa = EmpresaAtual();
    // The type is checked apart from the value, since toInt would also convert a text or a double.
    EXPECT_EQ(empresa.typeId(), QMetaType::Int);
    EXPECT_EQ(empresa.toInt(), 2);
}

TEST_F(UKorva, UsuarioAtual_IsTheLogin_AlsoUnderTheRoleTakenAfterIt)
{
    // SET ROLE changes current_user but leaves session_user, the login, as it was; the routine
    // must report the latter.
    host->exec(QStringLiteral("SET ROLE korva_estacao"));
    EXPECT_EQ(UsuarioAtual(), QStringLiteral("operador"));
    host->exec(QStringLiteral("RESET ROLE"));
}

TEST_F(UKorva, NomeEmpresa_IsTheNameInUpperCase_AllForNoCompany_EmptyForAnUnknownOne)
{
    const struct
    {
        double codigo;
        const char *nome;
    } cases[] = {
        {0, "<Todas>"},           {-1, "<Todas>"}, {-0.5, "<Todas>"}, {1, "FRIGORÍFICO ÁGUA CLARA"},
        {2, "SEM LOGOTIPO LTDA"}, {999, ""},
    };
    // Zero and anything below it mean no company, even the fraction -0.5. The accented letters
    // must be raised as well: "Frigorífico" becomes "FRIGORÍFICO".
    for (const auto &c : cases)
        EXPECT_EQ(NomeEmpresa(c.codigo), QString::fromUtf8(c.nome)) << c.codigo;
}

TEST_F(UKorva, LogotipoEmpresa_IsThePictureOfTheSessionsCompany_OrNothing)
{
    const struct
    {
        int empresa;
        bool hasLogo;
        QRgb colour;
    } cases[] = {
        {1, true, qRgb(255, 0, 0)}, {2, false, 0},  {3, false, 0},
        {4, true, qRgb(0, 0, 255)}, {99, false, 0},
    };
    for (const auto &c : cases) {
        // Switching the company on the host's connection is enough; the module is not synchronised
        // again.
        host->exec(QStringLiteral("CALL pkg_korva.set_empresa(%1)").arg(c.empresa));
        const std::optional<QImage> logo = LogotipoEmpresa();
        // Undecodable bytes (3) and a company without a row (99) end like a missing logo (2): no
        // value and no exception. ASSERT stops here so that an unexpected logo is not compared
        // with the placeholder colour 0.
        ASSERT_EQ(logo.has_value(), c.hasLogo) << "company " << c.empresa;
        if (logo) {
            EXPECT_EQ(logo->size(), QSize(12, 7));
            // The mask leaves out the alpha byte, so only red, green and blue are compared.
            EXPECT_EQ(logo->pixel(5, 3) & 0xFFFFFF, c.colour & 0xFFFFFF);
        }
    }
}

TEST_F(UKorva, LogotipoEmpresa_GivesNothingWhenTheDatabaseFails)
{
    host->exec(QStringLiteral("BEGIN"));
    // After an error inside a transaction PostgreSQL refuses further queries until it is rolled
    // back. That makes the logo query fail while the connection itself stays up.
    EXPECT_THROW(host->exec(QStringLiteral("SELECT 1 / 0")), std::runtime_error);
    EXPECT_FALSE(LogotipoEmpresa().has_value());
    host->exec(QStringLiteral("ROLLBACK"));
}

TEST_F(UKorva, BuscaCampo_FindsTheFirstMatchingRow_OrNull)
{
    const QString tabela = QStringLiteral("korva_fis.empresa");
    const QString campo = QStringLiteral("razao_social");
    const QString chave = QStringLiteral("codigo_empresa");
    const QString nome = QStringLiteral("Frigorífico Água Clara");

    // An integer, a double and a text must all find the same numeric key.
    EXPECT_EQ(BuscaCampo(tabela, campo, chave, 1).toString(), nome);
    EXPECT_EQ(BuscaCampo(tabela, campo, chave, 1.0).toString(), nome);
    EXPECT_EQ(BuscaCampo(tabela, campo, chave, QStringLiteral("1")).toString(), nome);
    EXPECT_TRUE(BuscaCampo(tabela, campo, chave, 999).isNull());
    EXPECT_EQ(BuscaCampo(tabela, QStringLiteral("sif"), chave, 1).toDouble(), 1234.0);
}

TEST_F(UKorva, BuscaCampo_WithANullKey_FindsNothing_EvenOnANumericKey)
{
    const QString tabela = QStringLiteral("korva_fis.empresa");
    // In SQL nothing equals null, so no row may match, whether the key column is numeric or, as in
    // the second call, text.
    EXPECT_TRUE(BuscaCampo(tabela, QStringLiteral("razao_social"), QStringLiteral("codigo_empresa"),
                           Variant())
                    .isNull());
    EXPECT_TRUE(BuscaCampo(tabela, QStringLiteral("razao_social"), QStringLiteral("razao_social"),
                           Variant())
                    .isNull());
}

TEST_F(UKorva, BuscaCampo_AddsTheExtraConditionInParentheses)
{
    const QString tabela = QStringLiteral("korva_fis.empresa");
    const QString campo = QStringLiteral("razao_social");
    const QString chave = QStringLiteral("codigo_empresa");

    EXPECT_EQ(BuscaCampo(tabela, campo, chave, 1, QStringLiteral("sif = 1234")).toString(),
              QStringLiteral("Frigorífico Água Clara"));
    // The key alone would match company 1; the added condition has to narrow that to nothing.
    EXPECT_TRUE(BuscaCampo(tabela, campo, chave, 1, QStringLiteral("sif = 4321")).isNull());
    // Without the parentheses the OR would match every company.
    EXPECT_TRUE(BuscaCampo(tabela, campo, chave, 999, QStringLiteral("1 = 0 OR 1 = 1")).isNull());
}

TEST_F(UKorva, BuscaCampo_KeysOfDatesAndFractionsReachTheDatabaseIntact)
{
    LimpaClausulaIn(31);
    // The two rows differ in number and date, and the label in caracter tells which one a key
    // found.
    host->exec(
        QStringLiteral("INSERT INTO korva.clausula_in (chave, numero, data, caracter) VALUES "
                       "(31, 2.5, '2026-12-25 13:45:10', 'hora'), (31, 7, '2026-11-03', 'dia')"));
    const QString tabela = QStringLiteral("korva.clausula_in");
    const QString campo = QStringLiteral("caracter");

    // A key that lost its time of day would look for midnight and miss this row.
    EXPECT_EQ(BuscaCampo(tabela, campo, QStringLiteral("data"),
                         QDateTime(QDate(2026, 12, 25), QTime(13, 45, 10)))
                  .toString(),
              QStringLiteral("hora"));
    EXPECT_EQ(BuscaCampo(tabela, campo, QStringLiteral("data"), QDate(2026, 11, 3)).toString(),
              QStringLiteral("dia"));
    // Rounded to 2 or 3, the key would find neither row.
    EXPECT_EQ(BuscaCampo(tabela, campo, QStringLiteral("numero"), 2.5).toString(),
              QStringLiteral("hora"));
    EXPECT_EQ(BuscaCampo(tabela, campo, QStringLiteral("numero"), 7).toString(),
              QStringLiteral("dia"));
}

TEST_F(UKorva, BuscaConfiguracao_ReadsTheColumnOfTheSettingsRow_OrNullWithoutIt)
{
    db->execute(QStringLiteral("UPDATE korva.config_korva SET utiliza_rendimento = 1"));
    // The column was created unquoted in lower case or folded to it, so the upper-case name must
    // reach the same one.
    EXPECT_EQ(BuscaConfiguracao(QStringLiteral("UTILIZA_RENDIMENTO")).toDouble(), 1.0);

    db->execute(QStringLiteral("DELETE FROM korva.config_korva"));
    // The result is held until the settings row has been put back, so the table is restored before
    // the check.
    const Variant semLinha = BuscaConfiguracao(QStringLiteral("utiliza_rendimento"));
    db->execute(QStringLiteral("INSERT INTO korva.config_korva (id_config_korva) VALUES (1)"));
    EXPECT_TRUE(semLinha.isNull());
}

TEST_F(UKorva, ProximoSequencial_UsesTheTrimmedName)
{
    const double primeiro = ProximoSequencial(QStringLiteral("  korva_pcp.sq_lote_entrada  "));
    // PostgreSQL folds unquoted names to lower case, so both spellings draw from one sequence and
    // the second value follows directly on the first.
    const double segundo = ProximoSequencial(QStringLiteral("KORVA_PCP.SQ_LOTE_ENTRADA"));
    EXPECT_GE(primeiro, 1.0);
    EXPECT_EQ(segundo, primeiro + 1);
}

TEST_F(UKorva, ProximoSequencial_ForNoSequence_FailsWithTheOperatorMessage)
{
    const struct
    {
        const char *nome;
        const char *mensagem;
    } cases[] = {
        {"  korva_pcp.nao_existe ", "Sequence korva_pcp.nao_existe não existe!"},
        {"korva_fis.empresa", "Sequence korva_fis.empresa não existe!"},
        {"x'; drop table korva_fis.empresa; --",
         "Sequence x'; drop table korva_fis.empresa; -- não existe!"},
    };
    // A missing name, a table in place of a sequence and a text with quotes all end in the same
    // message, which repeats the name without its outer spaces.
    for (const auto &c : cases) {
        try {
            ProximoSequencial(QString::fromUtf8(c.nome));
            // Reached only if no exception was thrown.
            ADD_FAILURE() << c.nome << " gave a value";
        } catch (const KorvaError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.mensagem));
        }
    }
    // The session still answers and the company table is still there after the three failures.
    EXPECT_EQ(NomeEmpresa(1), QStringLiteral("FRIGORÍFICO ÁGUA CLARA"));
}

TEST_F(UKorva, InsereClausulaIn_PutsEachKindInItsColumn_AsTextTheDatabaseConverts)
{
    const struct
    {
        Variant valor;
        const char *linha; // numero|data|caracter
    } cases[] = {
        {Variant(int(5)), "5|-|-"},
        {Variant::fromValue<short>(-7), "-7|-|-"},
        {Variant::fromValue<uchar>(200), "200|-|-"},
        {Variant(2.5f), "2.5|-|-"},
        {Variant(1234.125), "1234.125|-|-"},
        {Variant(QDate(2026, 12, 25)), "-|2026-12-25 00:00:00|-"},
        {Variant(QDateTime(QDate(2026, 1, 2), QTime(13, 45, 10))), "-|2026-01-02 13:45:10|-"},
        {Variant(QStringLiteral("Coxão mole")), "-|-|Coxão mole"},
    };
    // The short and the uchar must arrive as the numbers -7 and 200, not as characters. A date
    // without a time is stored as midnight.
    for (const auto &c : cases) {
        // Without emptying the list, earlier rows would stay and the text read back would grow to
        // "5|-|-;-7|-|-".
        LimpaClausulaIn(7);
        InsereClausulaIn(7, c.valor);
        EXPECT_EQ(clausulaIn(7), QString::fromUtf8(c.linha)) << c.valor.typeName();
    }
}

TEST_F(UKorva, InsereClausulaIn_RefusesOtherKinds_BeforeSendingAnything)
{
    // Being a number is not enough: long long, unsigned int and unsigned short are refused
    // although int, short and uchar are accepted. The third value has the type int but is null, so
    // the type alone does not decide either.
    const Variant cases[] = {
        Variant(true),
        Variant(),
        Variant(QMetaType::fromType<int>()),
        Variant(qlonglong(5)),
        Variant(uint(5)),
        Variant::fromValue<ushort>(5),
        Variant(QTime(10, 0)),
        Variant(QByteArray("abc")),
    };
    LimpaClausulaIn(8);
    for (const Variant &valor : cases) {
        try {
            InsereClausulaIn(8, valor);
            ADD_FAILURE() << valor.typeName() << " was accepted";
        } catch (const KorvaError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Tipo de dado inválido!"));
        }
    }
    // One look after the loop covers all the kinds: had any been inserted, the list would not be
    // empty.
    EXPECT_EQ(clausulaIn(8), QString());
}

TEST_F(UKorva, LimpaClausulaIn_EmptiesOnlyItsOwnList)
{
    LimpaClausulaIn(11);
    LimpaClausulaIn(12);
    // Lists are told apart by their key alone, so two are filled and just one is emptied.
    InsereClausulaIn(11, 1);
    InsereClausulaIn(11, 2);
    InsereClausulaIn(12, 3);

    LimpaClausulaIn(11);

    EXPECT_EQ(clausulaIn(11), QString());
    EXPECT_EQ(clausulaIn(12), QStringLiteral("3|-|-"));
}

TEST_F(UKorva, MarcaUsoLayout_StampsTheLayoutOnTheNamedDatabase)
{
    db->execute(QStringLiteral("INSERT INTO korva_ven.layout_exp (id_layout_exp, descricao) VALUES "
                               "(50, 'Caixa'), (51, 'Outra')"));

    MarcaUsoLayout(QStringLiteral("data_base"), 50);

    EXPECT_EQ(host->scalar(QStringLiteral("SELECT data_utilizacao IS NOT NULL FROM "
                                          "korva_ven.layout_exp WHERE id_layout_exp = 50")),
              QStringLiteral("t"));
    // Layout 51 must stay unstamped, which shows that the update is limited to the id given.
    EXPECT_EQ(
        host->scalar(QStringLiteral(
            "SELECT data_utilizacao IS NULL FROM korva_ven.layout_exp WHERE id_layout_exp = 51")),
        QStringLiteral("t"));
    // Any name other than the known one is an error, even for a layout that exists.
    EXPECT_THROW(MarcaUsoLayout(QStringLiteral("Outro_Banco"), 50), DatabaseError);

    // stamped again within its minute: the row is left as it is (the next minute writes it);
    // another layout is stamped all the same
    while (QDateTime::currentSecsSinceEpoch() % 60 >= 55)
        QThread::msleep(100); // all of it within one minute
    // If the minute has turned since the first stamp, this call writes the new one, so that the
    // calls below are certain to be repeats within it. The wait above leaves at least about five
    // seconds for them.
    MarcaUsoLayout(QStringLiteral("data_base"), 50);
    // Clearing the column by hand makes a write visible: if the next call stamped layout 50 again,
    // the null would be gone.
    db->execute(QStringLiteral("UPDATE korva_ven.layout_exp SET data_utilizacao = NULL"
                               " WHERE id_layout_exp = 50"));
    MarcaUsoLayout(QStringLiteral("data_base"), 50);
    MarcaUsoLayout(QStringLiteral("data_base"), 51);
    // Layout 50 is still null and 51 has a stamp, so the list holds "51" alone; the once-a-minute
    // rule applies to each layout separately.
    EXPECT_EQ(host->scalar(QStringLiteral("SELECT string_agg(id_layout_exp::text, ',')"
                                          " FROM korva_ven.layout_exp"
                                          " WHERE id_layout_exp IN (50, 51)"
                                          " AND data_utilizacao IS NOT NULL")),
              QStringLiteral("51"));
}

} // namespace
