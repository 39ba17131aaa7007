/*
 * Checks what the station's grid lists, how it words and colours it, and how it reads a long day
 * page by page. Rows with fixed ids are put in the database once per suite, on days in 2001; a
 * test picks the date and line on the screen, refreshes, and compares the grid's model with the
 * ids expected. The first suite uses a handful of rows, the second adds a day of several pages and
 * lets boxes arrive while the screen is open. As the rows are shared by a suite's tests, whatever
 * a test inserts has to be deleted again.
 */
#include "StationScreen.h"

#include <QBrush>
#include <QDateEdit>
#include <QTableView>
#include <QToolButton>

namespace {

// A quiet day of the demo plant with one row for each case of the list.
//   pre-labels: 9100000001 line 1, product 2 (packing tare 0.5); 9100000002 line 1,
//               product 1 (no packing tare); 9100000003 line 2, product 1, 18.7 kg;
//               9100000004 line 2, no product
const char *umDia = R"(
INSERT INTO korva_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto,
                                    peso_liquido) VALUES
    (9100000001, 1, 2, NULL), (9100000002, 1, 1, NULL), (9100000003, 2, 1, 18.7),
    (9100000004, 2, NULL, 15.25);
INSERT INTO korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, peso, tara_total,
                                    quantidade, id_tabela_pcp) VALUES
    (91001, '00091001', 24.1, 0.7, 10, 555),
    (91002, '00091002', 1234.5, 0.65, 12, NULL);
INSERT INTO korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao,
    id_pre_etiqueta, id_lote_entrada, data_criacao, mensagem_erro, id_tabela_pcp,
    origem_automatica) VALUES
    (910001, 1, 9100000001, 91001, '2001-02-03 07:00:01', 'Gerado Lote Entrada', 555, 1),
    (910002, 1, 9100000002, 91002, '2001-02-03 07:01:02', 'Gerado Lote Entrada', 556, 1),
    (910003, 1, 9100000002, NULL, '2001-02-03 07:02:03',
     'ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)', 777, 1),
    (910004, 2, 9100000003, NULL, '2001-02-03 07:03:04',
     'ERROR_0008: Peso abaixo do permitido', NULL, 1),
    (910005, 1, NULL, NULL, '2001-02-03 07:04:05',
     'ERROR_0002: Não leitura de peso na balança', NULL, 1),
    (910006, 1, 0, NULL, '2001-02-03 07:05:06',
     'ERROR_0001: Não leitura de pré-etiqueta na balança', NULL, 1),
    (910007, 1, 9100000001, NULL, '2001-02-03 07:06:07', 'Gerado Lote Entrada', NULL, 0),
    (910008, 2, 9100000003, NULL, '2001-02-04 00:00:00',
     'ERROR_0008: Peso abaixo do permitido', NULL, 1),
    (910009, NULL, NULL, NULL, '2001-02-03 23:59:59',
     'ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)', NULL, 1),
    (910010, 2, 9100000004, NULL, '2001-02-03 07:10:00',
     'ERROR_0006: Código sem ordem de produção', NULL, 1);
)";

// Fixture for the short day. Its rows are inserted for the whole suite and the tests refer to them
// by id.
class MainTable : public StationScreenTest
{
public:
    static void SetUpTestSuite()
    {
        StationScreenTest::SetUpTestSuite();
        database().execute(QString::fromUtf8(umDia));
    }

protected:
    MainTableModel &showDay(int idLinha)
    {
        TF_ProducaoAutomatizada &screen = showScreen();
        child<QDateEdit>("cxDateEdit1")->setDate(QDate(2001, 2, 3));
        EXPECT_TRUE(screen.selecionaLinha(idLinha));
        screen.btnatualizarClick();
        return screen.gridModel();
    }

    // The ids in grid order, but just of the rows read so far: on a long day that is the pages
    // fetched up to now, not the whole day.
    static QList<int> ids(const MainTableModel &model)
    {
        QList<int> result;
        for (int row = 0; row < model.rowCount(); ++row)
            result << model.rows().value(row, QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toInt();
        return result;
    }

    // Gives -1 when the id isn't listed, so callers assert the row before they build an index from
    // it.
    static int rowOf(const MainTableModel &model, int id)
    {
        return static_cast<int>(ids(model).indexOf(id));
    }
};

// "Newest" goes by id and not by time: 910010 of 07:10:00 comes before 910009 of 23:59:59. The
// same two ends show the day's limit, as 23:59:59 is in and 00:00:00 of the next day is out.
TEST_F(MainTable, AllLines_ListsEveryLinesRowsOfTheDay_NewestFirst)
{
    const MainTableModel &model = showDay(0);
    // 910006 names a pre-label that does not exist, 910007 is of manual origin,
    // 910008 is of the next day
    EXPECT_EQ(ids(model), (QList<int>{910010, 910009, 910005, 910004, 910003, 910002, 910001}));
}

// Row 910009 has no line at all, so it is missing from these lists and appears only when all lines
// are shown. 910005 has a line but no pre-label, and must not be lost for that.
TEST_F(MainTable, ALine_ListsOnlyItsOwnRows_TheErrorRowWithoutPreLabelIncluded)
{
    EXPECT_EQ(ids(showDay(1)), (QList<int>{910005, 910003, 910002, 910001}));
    EXPECT_EQ(ids(showDay(2)), (QList<int>{910010, 910004}));
    EXPECT_TRUE(ids(showDay(3)).isEmpty());
}

// Gross weight is worked out as net plus the tare shown. For 910001 that is 24.1 + 0.5 = 24,600,
// with the product's 0.5 and not the box's 0.7; for 910002 it is 1234.5 + 0.65 = 1.235,150.
// Missing values show as empty cells, not as zeros.
TEST_F(MainTable, CellsShowTheBoxWithItsTareAndWeightsInThePlantFormat)
{
    const MainTableModel &model = showDay(0);
    // The cells stand in the grid's column order, so a column added or moved in the model means a
    // change in each of these rows.
    const struct
    {
        int id;
        const char *cells[MainTableModel::ColumnCount];
    } casos[] = {
        // the product's packing tare wins over the box's
        {910001,
         {"03/02/2001 07:00:01", "9100000001", "1002", "CONTRA FILÉ BOVINO RESFRIADO CX", "24,600",
          "0,500", "24,100", "10", "555", "00091001", "Gerado Lote Entrada"}},
        // no packing tare: the box's; the row's order when the box has none
        {910002,
         {"03/02/2001 07:01:02", "9100000002", "1001", "PICANHA BOVINA RESFRIADA CX", "1.235,150",
          "0,650", "1.234,500", "12", "556", "00091002", "Gerado Lote Entrada"}},
        {910003,
         {"03/02/2001 07:02:03", "9100000002", "1001", "PICANHA BOVINA RESFRIADA CX", "", "", "",
          "", "777", "", "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"}},
        // no box: the pre-label's weight
        {910004,
         {"03/02/2001 07:03:04", "9100000003", "1001", "PICANHA BOVINA RESFRIADA CX", "", "",
          "18,700", "", "", "", "ERROR_0008: Peso abaixo do permitido"}},
        {910005,
         {"03/02/2001 07:04:05", "", "", "", "", "", "", "", "", "",
          "ERROR_0002: Não leitura de peso na balança"}},
        // a pre-label without product is still listed
        {910010,
         {"03/02/2001 07:10:00", "9100000004", "", "", "", "", "15,250", "", "", "",
          "ERROR_0006: Código sem ordem de produção"}},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.id);
        const int row = rowOf(model, caso.id);
        // An ASSERT, since with a row of -1 the cells below would be compared against an invalid
        // index.
        ASSERT_GE(row, 0);
        for (int c = 0; c < MainTableModel::ColumnCount; ++c)
            EXPECT_EQ(model.data(model.index(row, c)).toString(), QString::fromUtf8(caso.cells[c]))
                << "column " << c;
    }
}

// The colour follows the message: an already used box (ERROR_0005) has one of its own, ERROR_0008
// and ERROR_0004 share another, and a recorded box has none.
TEST_F(MainTable, RowsAreColouredWholeByTheirMessage)
{
    const MainTableModel &model = showDay(0);
    const struct
    {
        int id;
        // An empty QVariant means that the model must give no background at all, which leaves the
        // row to the view's own colours.
        QVariant colour;
    } casos[] = {
        {910003, QColor(255, 255, 128)},
        {910004, QColor(255, 117, 117)},
        {910009, QColor(255, 117, 117)},
        {910001, QVariant()},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.id);
        const int row = rowOf(model, caso.id);
        ASSERT_GE(row, 0);
        // All columns are tried, because the model is asked cell by cell and one left out would
        // break the stripe.
        for (int c = 0; c < MainTableModel::ColumnCount; ++c) {
            const QVariant brush = model.data(model.index(row, c), Qt::BackgroundRole);
            if (caso.colour.isValid()) {
                EXPECT_EQ(brush.value<QBrush>().color(), caso.colour.value<QColor>());
            } else {
                EXPECT_FALSE(brush.isValid());
            }
        }
    }
}

// The order number is right aligned together with the weights and the count, while the box number
// stays on the left.
TEST_F(MainTable, HeadersAreInDisplayOrder_WeightsAndCountsRightAligned)
{
    const MainTableModel &model = showDay(0);
    const struct
    {
        const char *caption;
        bool right;
    } esperados[] = {
        {"Registro", false},  {"Serial", false}, {"Produto", false},     {"Descrição", false},
        {"Peso Bruto", true}, {"Tara", true},    {"Peso Liquido", true}, {"Qtd", true},
        {"OP", true},         {"Número", false}, {"Mensagem", false},
    };
    // Compared first, and as an ASSERT, because the loop runs over the model's columns and would
    // otherwise read past the table.
    ASSERT_EQ(model.columnCount(), int(std::size(esperados)));
    for (int c = 0; c < model.columnCount(); ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(),
                  QString::fromUtf8(esperados[c].caption));
        const auto alignment =
            model.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Only the horizontal flag is tested, so the vertical alignment is free to change.
        EXPECT_EQ(bool(alignment & Qt::AlignRight), esperados[c].right) << c;
    }
}

TEST_F(MainTable, TheRefreshButtonRereadsTheDay)
{
    // Held by reference, so the count before the click and the list after it come from the same
    // live model.
    MainTableModel &model = showDay(2);
    ASSERT_EQ(model.rowCount(), 2);
    // The row leaves out its origin and its pre-label, and is still expected in the list.
    database().execute(QStringLiteral(
        "INSERT INTO korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao,"
        " data_criacao, mensagem_erro) VALUES (910100, 2, '2001-02-03 12:00:00',"
        " 'ERROR_0023: Não leitura de pré-etiqueta na Aplipack')"));
    // Clicks the real button, so its connection to the refresh is tested too, unlike in showDay,
    // which calls the handler directly.
    child<QToolButton>("btnatualizar")->click();
    EXPECT_EQ(ids(model), (QList<int>{910100, 910010, 910004}));
    // The row is of the same day and line that other tests list, so it has to go. The check above
    // is an EXPECT, so this runs even when that fails.
    database().execute(QStringLiteral(
        "DELETE FROM korva_pcp.producao_automatica WHERE id_producao_automatica = 910100"));
}

// A long day on line 2: more rows than the grid reads at once, with and without pre-label
// (the two halves of the statement), ids 920001 .. 920000 + longo.
constexpr int longo = MainTableModel::linhasPorPagina * 2 + 500;
// One row per second from 05:00:01 on, so ids and times rise together. Each third row has no
// pre-label; the others use 9100000003 of the short day, which must be there first. The marker
// :linhas is plain text, replaced by the row count before the statement runs.
const char *diaLongo = R"(
INSERT INTO korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao,
    id_pre_etiqueta, data_criacao, mensagem_erro, origem_automatica)
SELECT 920000 + n, 2, CASE WHEN n % 3 = 0 THEN NULL ELSE 9100000003 END,
       TIMESTAMP '2001-03-05 05:00:00' + n * INTERVAL '1 second',
       'ERROR_0008: Peso abaixo do permitido', 1
FROM generate_series(1, :linhas) AS n;
)";

// Fixture for a day too long for one read. The long day itself stays for the whole suite; boxes
// added by a test have ids above it, which is how they are found and removed.
class LongDay : public MainTable
{
public:
    // The short day goes in first, because the long one refers to one of its pre-labels.
    static void SetUpTestSuite()
    {
        MainTable::SetUpTestSuite();
        database().execute(
            QString::fromUtf8(diaLongo).replace(QStringLiteral(":linhas"), QString::number(longo)));
    }

protected:
    // Runs after a failed ASSERT as well, so boxes left by a test that broke off don't reach the
    // next one.
    void TearDown() override
    {
        removesNewBoxes();
        MainTable::TearDown();
    }

    // Deletes by id limit: the long day ends at 920000 + longo and the short day's ids are lower
    // still, so both are kept.
    static void removesNewBoxes()
    {
        database().execute(QStringLiteral("DELETE FROM korva_pcp.producao_automatica"
                                          " WHERE id_producao_automatica > %1")
                               .arg(920000 + longo));
    }

    MainTableModel &showLongDay()
    {
        TF_ProducaoAutomatizada &screen = showScreen();
        child<QDateEdit>("cxDateEdit1")->setDate(QDate(2001, 3, 5));
        EXPECT_TRUE(screen.selecionaLinha(2));
        screen.btnatualizarClick();
        return screen.gridModel();
    }

    // As the operator drags the grid to its end, again and again, until the day's first row.
    void scrollsToTheEnd()
    {
        // Scrolling to the bottom reaches the last row read so far, and the view then asks the
        // model for more, which moves the bottom down. So it is repeated until the model has
        // nothing left to fetch.
        QTableView *grid = m_screen->grid();
        EXPECT_TRUE(waitUntil([&] {
            grid->scrollToBottom();
            return !grid->model()->canFetchMore({});
        }));
    }

    // Both ends are included: descending(5, 3) gives 5, 4, 3. As the long day's ids have no holes,
    // comparing with this list shows a gap, a double or a wrong order at once.
    static QList<int> descending(int newest, int oldest)
    {
        QList<int> result;
        for (int id = newest; id >= oldest; --id)
            result << id;
        return result;
    }

    // A box recorded on line 2 while the screen is open, and the refresh that follows it.
    void newBoxes(int count)
    {
        // Ids carry on from the long day's last one, and the times start after 18:00, so the new
        // rows are the newest by id and by time.
        database().execute(QStringLiteral("INSERT INTO korva_pcp.producao_automatica "
                                          "(id_producao_automatica, id_linha_producao,"
                                          " data_criacao, mensagem_erro)"
                                          " SELECT 920000 + %1 + n, 2, TIMESTAMP '2001-03-05 "
                                          "18:00:00' + n * INTERVAL '1 second',"
                                          " 'ERROR_0023: Não leitura de pré-etiqueta na Aplipack'"
                                          " FROM generate_series(1, %2) AS n")
                               .arg(longo)
                               .arg(count));
        // Created before the refresh is asked for, so that no load slips by uncounted.
        CargasDaLista cargas(*m_screen);
        m_screen->agendaAtualizacao();
        EXPECT_EQ(cargas.total, 0); // coalesced: later, with the boxes that follow
        EXPECT_TRUE(cargas.espera());
    }
};

// The first read must bring exactly one page. The day has two pages and 500 rows more, so reaching
// its end takes several further reads, and the rows with and without pre-label must come out
// merged by id across the page borders.
TEST_F(LongDay, TheNewestPageComesFirst_OlderRowsAsTheGridScrollsDown_InOrderWithoutGaps)
{
    const MainTableModel &model = showLongDay();
    EXPECT_EQ(ids(model),
              descending(920000 + longo, 920000 + longo - MainTableModel::linhasPorPagina + 1));
    EXPECT_TRUE(model.canFetchMore({}));

    scrollsToTheEnd();
    EXPECT_EQ(ids(model), descending(920000 + longo, 920001));
    EXPECT_FALSE(model.canFetchMore({}));
}

// After a box the grid takes what is new on top; rows below the operator's view and a page
// beyond it are let go, and read again, in order, when scrolled to. More than a page since
// the last look: the newest page, and the rest as scrolled to.
TEST_F(LongDay, ANewBoxComesOnTopAtTheRefresh_TheGridStaysBounded_AndScrollsWithoutGaps)
{
    // One box can simply be put on top. A page plus one is more than a single read brings, so here
    // the grid can't just join the new rows to the old.
    const int casos[] = {1, MainTableModel::linhasPorPagina + 1};
    for (const int novas : casos) {
        SCOPED_TRACE(novas);
        MainTableModel &model = showLongDay();
        scrollsToTheEnd();
        // Makes sure that the whole day is loaded, or the limit checked below would prove nothing.
        // It also fails if the pass before left its boxes behind.
        ASSERT_EQ(model.rowCount(), longo);
        // What is kept depends on where the operator is looking; from the top, the old rows far
        // below can be let go.
        m_screen->grid()->scrollToTop();

        newBoxes(novas);
        const int newest = 920000 + longo + novas;
        EXPECT_EQ(model.idMaisNovo(), newest);
        // A page and some room for the rows in view. Without letting rows go the grid would still
        // hold the whole day here.
        EXPECT_LE(model.rowCount(), MainTableModel::linhasPorPagina + 100);
        // The length is taken from the model, as it may vary within the limit, but the rows held
        // must run down from the newest without a hole.
        EXPECT_EQ(ids(model), descending(newest, newest - model.rowCount() + 1));

        scrollsToTheEnd();
        // Rows that were let go have to come back when scrolled to, down to the day's first one.
        EXPECT_EQ(ids(model), descending(newest, 920001));
        // The next pass starts again from the plain long day; TearDown would come too late for
        // that.
        removesNewBoxes();
    }
}

} // namespace
