/*
 * Drives the search dialogs as an operator would, against a PostgreSQL database. A typical test
 * builds a dialog, gets a ModalWatcher from operador and calls Open, which blocks in the modal
 * loop; the watcher's timer then runs the test's steps inside that loop, and the steps must close
 * the dialog or Open does not return. What the steps read goes into locals captured by reference,
 * which are checked once Open is back. The rows come from VALUES lists inside the statements, so
 * the expected codes and names can be worked out from this code alone.
 */
#include "DialogsDatabase.h"
#include "MessageBoxes.h"
#include "ModalWatcher.h"
#include "SearchResultModel.h"
#include "TF_PesquisaGlobal.h"
#include "TF_PesquisaGlobal2.h"
#include "TF_PesquisaGlobal5.h"
#include "TF_PesquisaGlobal5Report.h"
#include "WaitUntil.h"

#include <QHeaderView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// The caller's query: products, one with a quote in its name, one inactive.
const QString Produtos = QStringLiteral(
    "SELECT codigo, nome, ativo\n"
    "FROM (VALUES (10, 'ALCATRA', 1), (20, 'PICANHA', 1), (30, 'D''AGUA COSTELA', 1),\n"
    "             (40, 'MAMINHA', 0)) AS p (codigo, nome, ativo)");

// Message boxes go to a presenter that notes the text and answers OK, so a message cannot stop a
// test that has nobody to close it. GoogleTest builds a new fixture object for each test, so
// m_messages starts empty.
class SearchDialogsTest : public DialogsDatabase
{
protected:
    void SetUp() override
    {
        setMessageBoxPresenter([this](const MessageBoxRequest &request) {
            m_messages << request.text;
            return QMessageBox::Ok;
        });
    }
    // The presenter captures this fixture object, so it must be taken out before the object is
    // destroyed.
    void TearDown() override { setMessageBoxPresenter({}); }

    // The first column of every row the grid shows.
    static QStringList firstColumn(const SearchDialog &dialog, int field = 0)
    {
        // `field` is the zero-based position in the result, and hidden fields count: with rowid
        // hidden in front of it, nome is still read with 1.
        QStringList values;
        for (int row = 0; row < dialog.model().rowCount(); ++row)
            values << dialog.model().value(row, field).toString();
        return values;
    }

    static QStringList items(const QComboBox *box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }

    // Goes from visible column to field through fieldOfColumn, because a hidden field shifts the
    // two numberings apart. The header's signal is emitted directly, so no mouse position is
    // needed. Names are compared exactly, so callers pass them in capitals, as the model holds
    // them. A missing column fails the test but still returns, which lets the steps go on and
    // close the dialog.
    static void clickTitle(SearchDialog &dialog, const QString &field)
    {
        for (int c = 0; c < dialog.model().columnCount(); ++c)
            if (dialog.model().fieldNames().value(dialog.model().fieldOfColumn(c)) == field) {
                emit dialog.DBGrid1->horizontalHeader()->sectionClicked(c);
                return;
            }
        ADD_FAILURE() << "no column " << field.toStdString();
    }

    // Runs `steps` on the dialog the first time it is up; they must close it.
    template <typename Dialog>
    static std::unique_ptr<ModalWatcher> operador(const std::function<void(Dialog &)> &steps)
    {
        // The watcher polls again and again, and could call in a second time while the dialog is
        // still up, so the flag lets the steps run once. It lives behind a shared pointer because
        // the lambda's own captures are const and std::function may copy the lambda. The steps are
        // copied too, but the locals they capture by reference must outlive the returned watcher.
        auto seen = std::make_shared<bool>(false);
        return std::make_unique<ModalWatcher>([seen, steps](QWidget *modal) {
            if (*seen)
                return;
            *seen = true;
            // For any other dialog expectForm has already failed the test and hidden it, so there
            // is nothing left to do here.
            if (auto *dialog = expectForm<Dialog>(modal))
                steps(*dialog);
        });
    }

    QStringList m_messages;
};

// The order matters because Open takes the starting operator as a 1-based position: "Contendo" is
// 1 for TF_PesquisaGlobal2 but 3 for TF_PesquisaGlobal5 and its report variant.
TEST_F(SearchDialogsTest, OperatorListsStandInTheirOrders)
{
    const QStringList seis{"=", "<", "<=", ">", ">=", "<>"};
    EXPECT_EQ(TF_PesquisaGlobal2::Operadores,
              QStringList({"Contendo", "Iniciado", "Finalizado"}) + seis);
    EXPECT_EQ(TF_PesquisaGlobal5::Operadores,
              QStringList({"Iniciado", "Finalizado", "Contendo"}) + seis);
    EXPECT_EQ(TF_PesquisaGlobal5Report::Operadores, TF_PesquisaGlobal5::Operadores);
}

// The numbers given to Open are 1-based: result field 1 is codigo, starting field 2 is NOME and
// starting operator 1 is "Contendo". The word is typed in small letters and still finds the name
// in capitals, because the upper-case option is on.
TEST_F(SearchDialogsTest, AQuoteInTheSearchWordIsFoundLiterallyAndTravelsBound)
{
    TF_PesquisaGlobal2 dialog;
    QString sql;
    auto watcher = operador<TF_PesquisaGlobal2>([&](TF_PesquisaGlobal2 &d) {
        EXPECT_EQ(d.model().rowCount(), 4);
        EXPECT_EQ(d.ComboBox1->currentText(), QStringLiteral("NOME"));
        EXPECT_EQ(d.ComboBox2->currentText(), QStringLiteral("Contendo"));
        // With no word typed the search button is off; setting the text is enough to turn it on.
        EXPECT_FALSE(d.B_Pesquisa->isEnabled());
        d.Word_Search->setText(QStringLiteral("d'agua"));
        d.RadioMaiuscula->setChecked(true);
        EXPECT_TRUE(d.B_Pesquisa->isEnabled());
        d.B_Pesquisa->click();
        sql = d.Query.sqlText();
        EXPECT_EQ(firstColumn(d, 1), QStringList{"D'AGUA COSTELA"});
        // No row is chosen before OK, so the 30 returned shows that the row found is already the
        // current one.
        d.B_OK->click();
    });
    const Variant codigo = dialog.Open(Produtos, 1, 2, 1, pgWordSearch);
    EXPECT_EQ(codigo.toInt(), 30);
    // The check starts at the WHERE marker because the caller's own SELECT, which stands before
    // it, already contains D''AGUA. After the marker the word may appear only as the parameter
    // :valor_pesquisa.
    const QString where = sql.mid(sql.indexOf(FramedSearchDialog::MarcaWhere));
    EXPECT_FALSE(where.contains(QLatin1String("AGUA"), Qt::CaseInsensitive)) << sql.toStdString();
    EXPECT_TRUE(sql.contains(QLatin1String("/* Clausula WHERE */\nWHERE Upper(CAST(\"nome\" AS "
                                           "text)) LIKE :valor_pesquisa\n/* Clausula ORDER BY */")))
        << sql.toStdString();
}

// Covers the nine operators on one set of rows. "NHA" at the end fits PICANHA and MAMINHA, so 20
// and 40 are expected, while "CO" occurs only in D'AGUA COSTELA, so 30 is. The inactive row 40 is
// found like the others, since this variant is given no condition on ativo.
TEST_F(SearchDialogsTest, EachOperatorNarrowsTheRowsByTheWord)
{
    const struct
    {
        const char *operador;
        const char *palavra;
        int campo; // 1-based in the field list
        QStringList codigos;
    } casos[] = {
        {"Iniciado", "PI", 2, {"20"}},
        {"Finalizado", "NHA", 2, {"20", "40"}},
        {"Contendo", "CO", 2, {"30"}},
        {"=", "20", 1, {"20"}},
        {"<", "20", 1, {"10"}},
        {"<=", "20", 1, {"10", "20"}},
        {">", "20", 1, {"30", "40"}},
        {">=", "30", 1, {"30", "40"}},
        {"<>", "10", 1, {"20", "30", "40"}},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.operador);
        TF_PesquisaGlobal5 dialog;
        // Filled inside the steps, as the rows have to be read before the dialog is cancelled.
        QStringList codigos;
        auto watcher = operador<TF_PesquisaGlobal5>([&](TF_PesquisaGlobal5 &d) {
            // The table counts fields from 1 and the combo box from 0, so campo 2 selects index 1,
            // NOME.
            d.ComboBox1->setCurrentIndex(caso.campo - 1);
            d.ComboBox2->setCurrentText(QString::fromUtf8(caso.operador));
            d.Word_Search->setText(QString::fromUtf8(caso.palavra));
            QTest::keyClick(d.Word_Search, Qt::Key_Return); // Enter searches
            codigos = firstColumn(d);
            d.B_Cancela->click();
        });
        // The order by codigo fixes the sequence of the rows, which lets the lists be compared
        // element by element. Cancelling makes Open return a null value.
        EXPECT_TRUE(
            dialog.Open(Produtos, 1, 2, 1, pgWordSearch, QStringLiteral("codigo")).isNull());
        EXPECT_EQ(codigos, caso.codigos);
    }
}

// The word is found as typed: LIKE's own characters in it ("%", "_", "\") match only
// themselves, and a word ending in "\" is no error.
TEST_F(SearchDialogsTest, TheWordIsFoundAsTyped_LikesOwnCharactersIncluded)
{
    // Each doubled backslash in the C++ text is a single one in the statement, and PostgreSQL
    // keeps it as it is in a plain string, so row 1 is named C:\TEMP.
    const QString caminhos = QStringLiteral(
        "SELECT codigo, nome FROM (VALUES (1, 'C:\\TEMP'), (2, 'C:TEMP'), (3, '50%'),"
        " (4, '500'), (5, 'A_B'), (6, 'AXB')) AS p (codigo, nome)");
    // Each word would give another result if LIKE read its special characters. "0%" would also
    // find 500, "A_" and "_B" would also find AXB, and "C:\TEMP" would find C:TEMP, since the
    // backslash would merely escape the T. The pattern for ":\" would end in an escape character,
    // which PostgreSQL refuses; taken literally it matches no name, hence the empty list.
    const struct
    {
        const char *operador;
        const char *palavra;
        QStringList codigos;
    } casos[] = {
        {"Contendo", "C:\\TEMP", {"1"}},
        {"Contendo", "0%", {"3"}},
        {"Iniciado", "A_", {"5"}},
        {"Finalizado", "_B", {"5"}},
        {"Finalizado", ":\\", {}},
        {"Contendo", "\\", {"1"}},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(std::string(caso.operador) + " " + caso.palavra);
        TF_PesquisaGlobal5 dialog;
        // A starting value that no case expects: without it, the case with an empty list would
        // pass even if the steps had never run.
        QStringList codigos{QStringLiteral("not searched")};
        auto watcher = operador<TF_PesquisaGlobal5>([&](TF_PesquisaGlobal5 &d) {
            d.ComboBox1->setCurrentIndex(1);
            d.ComboBox2->setCurrentText(QString::fromUtf8(caso.operador));
            d.Word_Search->setText(QString::fromUtf8(caso.palavra));
            QTest::keyClick(d.Word_Search, Qt::Key_Return);
            codigos = firstColumn(d);
            d.B_Cancela->click();
        });
        EXPECT_TRUE(dialog.Open(caminhos, 1, 2, 1, pgWordSearch, QStringLiteral("codigo")).isNull());
        EXPECT_EQ(codigos, caso.codigos);
        // A search that fails could leave a message behind, so an empty list here shows that the
        // word ending in a backslash caused none.
        EXPECT_EQ(m_messages, QStringList());
    }
}

// The names are stored in capitals. With the upper-case or lower-case option both sides are
// brought to the same case, so "picanha" and "PICANHA" find the row; with RadioIdentico the word
// is compared as typed, so "picanha" finds nothing.
TEST_F(SearchDialogsTest, ACaseOptionComparesInThatCase)
{
    const struct
    {
        // A pointer to member lets the table name a radio button before there is a dialog;
        // d.*caso.radio then picks that button on the dialog of the current case.
        QRadioButton *const SearchDialog::*radio;
        const char *palavra;
        int linhas;
    } casos[] = {
        {&SearchDialog::RadioMaiuscula, "picanha", 1},
        {&SearchDialog::RadioMinuscula, "PICANHA", 1},
        {&SearchDialog::RadioIdentico, "picanha", 0},
        {&SearchDialog::RadioIdentico, "PICANHA", 1},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.palavra);
        TF_PesquisaGlobal2 dialog;
        // No row count is negative, so the case that expects 0 cannot pass unless the steps ran.
        int linhas = -1;
        auto watcher = operador<TF_PesquisaGlobal2>([&](TF_PesquisaGlobal2 &d) {
            (d.*caso.radio)->setChecked(true);
            d.Word_Search->setText(QString::fromUtf8(caso.palavra));
            d.B_Pesquisa->click();
            linhas = d.model().rowCount();
            d.B_Cancela->click();
        });
        // Starting operator 2 is "Iniciado" in this dialog's list, so the word is compared with
        // the start of the name.
        dialog.Open(Produtos, 1, 2, 2, pgWordSearch);
        EXPECT_EQ(linhas, caso.linhas);
    }
}

// The search ativo = 1 leaves codes 10, 20 and 30. After the click on NOME they stand in name
// order and MAMINHA, which is inactive, is still absent, so the sort has not dropped the
// condition.
TEST_F(SearchDialogsTest, ATitleClickSortsByThatColumnAndKeepsTheSearch)
{
    TF_PesquisaGlobal2 dialog;
    auto watcher = operador<TF_PesquisaGlobal2>([&](TF_PesquisaGlobal2 &d) {
        d.ComboBox1->setCurrentIndex(2); // ATIVO
        d.ComboBox2->setCurrentText(QStringLiteral("="));
        d.Word_Search->setText(QStringLiteral("1"));
        d.B_Pesquisa->click();
        clickTitle(d, QStringLiteral("NOME"));
        EXPECT_EQ(firstColumn(d, 1), (QStringList{"ALCATRA", "D'AGUA COSTELA", "PICANHA"}));
        EXPECT_TRUE(d.Query.sqlText().endsWith(
            QLatin1String("/* Clausula ORDER BY */\nORDER BY \"nome\"")));
        // Rows count from 0, so row 2 is PICANHA, the last of the three. Result field 2 makes Open
        // return the name rather than the code.
        d.DBGrid1->setCurrentIndex(d.model().index(2, 0));
        QTest::keyClick(d.DBGrid1, Qt::Key_Return); // Enter in the grid chooses
    });
    EXPECT_EQ(dialog.Open(Produtos, 2, 2, 1, pgWordSearch).toString(), QStringLiteral("PICANHA"));
}

TEST_F(SearchDialogsTest, TheStyleShowsOrHidesTheWordSearchPanel)
{
    for (const pgStyle style : {pgWordSearch, pgNoWordSearch}) {
        TF_PesquisaGlobal2 dialog;
        bool visible = false;
        auto watcher = operador<TF_PesquisaGlobal2>([&](TF_PesquisaGlobal2 &d) {
            // A child widget counts as visible only while its window is shown, so this is read
            // before the dialog closes; afterwards it would be false for both styles.
            visible = d.pnlWordSearch->isVisible();
            d.B_Cancela->click();
        });
        dialog.Open(Produtos, 1, 2, 1, style);
        EXPECT_EQ(visible, style == pgWordSearch);
    }
}

TEST_F(SearchDialogsTest, Variant5HidesRowidAndStartsInTheOrderGiven)
{
    // The first field is given the name rowid by an alias, with the same value as codigo, so the
    // code that Open returns can be foretold.
    const QString comRowid = QStringLiteral("SELECT codigo AS rowid, nome, codigo FROM (") +
                             Produtos + QStringLiteral(") AS x");
    TF_PesquisaGlobal5 dialog;
    auto watcher = operador<TF_PesquisaGlobal5>([&](TF_PesquisaGlobal5 &d) {
        EXPECT_EQ(items(d.ComboBox1), (QStringList{"NOME", "CODIGO"}));
        // Starting field 2 is CODIGO and not NOME, because the list of fields leaves out the
        // hidden rowid. The result field, in contrast, is counted with it.
        EXPECT_EQ(d.ComboBox1->currentText(), QStringLiteral("CODIGO"));
        EXPECT_EQ(d.ComboBox2->currentText(), QStringLiteral("Contendo"));
        EXPECT_EQ(d.model().columnCount(), 2);
        // The order was passed as " NOME ", with blanks and in capitals, and still sorts by the
        // name: ALCATRA comes first and PICANHA last.
        EXPECT_EQ(firstColumn(d, 1).first(), QStringLiteral("ALCATRA"));
        EXPECT_EQ(firstColumn(d, 1).last(), QStringLiteral("PICANHA"));
        // In name order row 1 is D'AGUA COSTELA, whose rowid is 30. The signal is emitted
        // directly, and the index passed is the same one made current.
        d.DBGrid1->setCurrentIndex(d.model().index(1, 0));
        emit d.DBGrid1->doubleClicked(d.model().index(1, 0)); // a double-click chooses
    });
    // ROWID counts among the fields of the result
    EXPECT_EQ(dialog.Open(comRowid, 1, 2, 3, pgWordSearch, QStringLiteral(" NOME ")).toInt(), 30);
}

// --- TF_PesquisaGlobal ------------------------------------------------------------------

class PesquisaGlobalTest : public SearchDialogsTest
{
protected:
    // The base SetUp must run too, or messages would not be recorded. This dialog takes its whole
    // statement from the caller, who marks the place of the word with :WordSearch. The statement
    // compares upper(nome), so only a pattern in capitals can match.
    void SetUp() override
    {
        SearchDialogsTest::SetUp();
        dialog.Query.setSql(QStringLiteral("SELECT * FROM (") + Produtos +
                            QStringLiteral(") AS p WHERE upper(nome) LIKE :WordSearch"));
    }
    // Built with the fixture object, after SetUpTestSuite has opened the shared database and
    // before SetUp gives it its statement.
    TF_PesquisaGlobal dialog;
};

// Options 0, 1 and 2 put the percent sign on both sides, at the end and at the start. Blanks
// around the word are dropped, so " costela " becomes %COSTELA%. The quote in "d'a" is not
// doubled, because the pattern is bound and not written into the statement.
TEST_F(PesquisaGlobalTest, TheWordSearchBindsTheUpperCasedPatternOfTheOption)
{
    const struct
    {
        int opcao;
        const char *palavra;
        const char *padrao;
        int linhas;
    } casos[] = {
        {0, " costela ", "%COSTELA%", 1},
        {1, "pi", "PI%", 1},
        {2, "nha", "%NHA", 2},
        {0, "d'a", "%D'A%", 1},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.palavra);
        Variant padrao;
        int linhas = -1;
        int aoAbrir = -1;
        auto watcher = operador<TF_PesquisaGlobal>([&](TF_PesquisaGlobal &d) {
            aoAbrir = d.model().rowCount(); // searched once with the empty word
            d.ComboBox2->setCurrentIndex(caso.opcao);
            d.Word_Search->setText(QString::fromUtf8(caso.palavra));
            d.B_Pesquisa->click();
            padrao = d.Query.boundValue(QStringLiteral("WordSearch"));
            linhas = d.model().rowCount();
            d.B_Cancela->click();
        });
        // The same dialog is opened again for each case. Finding 4 rows every time shows that the
        // opening search does not carry over the word of the case before.
        EXPECT_TRUE(dialog.Open().isNull());
        EXPECT_EQ(aoAbrir, 4);
        EXPECT_EQ(padrao.toString(), QString::fromUtf8(caso.padrao));
        EXPECT_EQ(linhas, caso.linhas);
    }
}

// Follows the sort through three clicks: NOME ascending, NOME descending, then CODIGO ascending
// again. The word "a" occurs in all four names, so the rows stay the same and only their order
// changes.
TEST_F(PesquisaGlobalTest, TheSecondClickOnATitleSortsDescendingAndAnotherStartsAscending)
{
    QStringList passos;
    auto watcher = operador<TF_PesquisaGlobal>([&](TF_PesquisaGlobal &d) {
        d.Word_Search->setText(QStringLiteral("a"));
        d.B_Pesquisa->click();
        clickTitle(d, QStringLiteral("NOME"));
        passos << firstColumn(d, 1).join(QLatin1Char(','));
        clickTitle(d, QStringLiteral("NOME"));
        passos << firstColumn(d, 1).join(QLatin1Char(','));
        // The direction is written at the end of the statement together with a marker comment, and
        // the test fixes both.
        EXPECT_TRUE(
            d.Query.sqlText().endsWith(QLatin1String(" order by \"nome\" DESC /* ORDER DESC */")))
            << d.Query.sqlText().toStdString();
        clickTitle(d, QStringLiteral("CODIGO"));
        passos << firstColumn(d).join(QLatin1Char(','));
        // Sorting changes the text of the statement, so the pattern has to be bound still after
        // three changes, or the search would be lost.
        EXPECT_EQ(d.Query.boundValue(QStringLiteral("WordSearch")).toString(),
                  QStringLiteral("%A%"));
        // The last sort is by code, so row 1 is 20, PICANHA.
        d.DBGrid1->setCurrentIndex(d.model().index(1, 0));
        d.B_OK->click();
    });
    dialog.ResultField = 2;
    EXPECT_EQ(dialog.Open().toString(), QStringLiteral("PICANHA"));
    // GetResults counts fields from 1 and can be read after the dialog has closed: 1 is the code,
    // 3 is ativo.
    EXPECT_EQ(dialog.GetResults(1).toInt(), 20);
    EXPECT_EQ(dialog.GetResults(3).toInt(), 1);
    EXPECT_EQ(passos, (QStringList{"ALCATRA,D'AGUA COSTELA,MAMINHA,PICANHA",
                                   "PICANHA,MAMINHA,D'AGUA COSTELA,ALCATRA", "10,20,30,40"}));
}

TEST_F(PesquisaGlobalTest, ASortThatBreaksTheStatementIsUndoneWithAMessage)
{
    // one row per code, which only an order starting by the code allows
    dialog.Query.setSql(QStringLiteral("SELECT DISTINCT ON (codigo) * FROM (") + Produtos +
                        QStringLiteral(") AS p WHERE nome LIKE :WordSearch ORDER BY codigo"));
    // Taken before Open to compare the whole text: undoing the sort must leave no trace of the
    // failed ORDER BY.
    const QString antes = dialog.Query.sqlText();
    QString depois;
    int linhas = -1;
    auto watcher = operador<TF_PesquisaGlobal>([&](TF_PesquisaGlobal &d) {
        // PostgreSQL refuses this order, because DISTINCT ON (codigo) needs codigo first in the
        // ORDER BY. The dialog then reports the failure, restores the former statement and shows
        // its 4 rows again.
        clickTitle(d, QStringLiteral("NOME"));
        depois = d.Query.sqlText();
        linhas = d.model().rowCount();
        d.B_Cancela->click();
    });
    dialog.Open();
    EXPECT_EQ(m_messages, QStringList{"Erro no filtro!"});
    EXPECT_EQ(depois, antes);
    EXPECT_EQ(linhas, 4);
}

TEST_F(PesquisaGlobalTest, WithoutTheWordSearchFlagThePanelIsHidden)
{
    // Starts as true, so the test passes only if the steps ran and found the panel hidden.
    bool visible = true;
    auto watcher = operador<TF_PesquisaGlobal>([&](TF_PesquisaGlobal &d) {
        visible = d.pnlWordSearch->isVisible();
        d.B_Cancela->click();
    });
    dialog.WordSearch = false;
    dialog.Open();
    EXPECT_FALSE(visible);
}

// --- TF_PesquisaGlobal5Report -----------------------------------------------------------

TEST_F(SearchDialogsTest, ReportVariantTakesTheOnlyMatchingRowAtOnce)
{
    // of the four rows only one is active: the search on show finds it alone
    TF_PesquisaGlobal5Report dialog;
    // The CASE leaves code 20 as the single active row. The opening search looks for active rows
    // only, so it finds one row and accepts it without an operator. Result field 2 then gives the
    // name.
    dialog.parametrosPesquisa.Sql =
        QStringLiteral(
            "SELECT codigo, nome, CASE WHEN codigo = 20 THEN 1 ELSE 0 END AS ativo FROM (") +
        Produtos + QStringLiteral(") AS x");
    dialog.parametrosPesquisa.ResultField = 2;
    dialog.parametrosPesquisa.Style = pgNoWordSearch;
    ModalWatcher nobody([](QWidget *) {}); // nothing to answer: the dialog closes itself
    const auto result = dialog.Open();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, QStringList{"PICANHA"});
    EXPECT_FALSE(dialog.isVisible());
    // the parameters are back to their defaults after the OK
    EXPECT_EQ(dialog.parametrosPesquisa.ResultField.toInt(), 1);
    EXPECT_EQ(dialog.parametrosPesquisa.DefaultField.toInt(), 2);
    // Position 3 in this variant's list of operators is "Contendo".
    EXPECT_EQ(dialog.parametrosPesquisa.DefaultOperator.toInt(), 3);
    EXPECT_EQ(dialog.parametrosPesquisa.Style, pgWordSearch);
}

// Starts with the active rows alone and changes one check box at a time, so each state of the flag
// panel is seen: active, both, inactive, neither.
TEST_F(SearchDialogsTest, ReportVariantFlagPanelNarrowsTheRowsAndPaintsTheInactiveRed)
{
    TF_PesquisaGlobal5Report dialog;
    dialog.parametrosPesquisa.Sql = Produtos;
    std::optional<QStringList> result;
    auto watcher = operador<TF_PesquisaGlobal5Report>([&](TF_PesquisaGlobal5Report &d) {
        EXPECT_EQ(d.DBGrid1->objectName(), QStringLiteral("cxGrid1"));
        EXPECT_EQ(d.campoAtivo(), QStringLiteral("ATIVO"));
        EXPECT_TRUE(d.pnlAtivo->isVisible());
        EXPECT_TRUE(d.chkAtivos->isChecked());
        EXPECT_FALSE(d.chkInativos->isChecked());
        EXPECT_EQ(d.ComboBox1->currentText(), QStringLiteral("NOME"));
        EXPECT_EQ(d.ComboBox2->currentText(), QStringLiteral("Contendo"));
        EXPECT_EQ(firstColumn(d), (QStringList{"10", "20", "30"})); // searched on show
        // An active row gives no colour of its own, so the view uses its normal one.
        EXPECT_FALSE(d.model().data(d.model().index(0, 0), Qt::ForegroundRole).isValid());

        // A click on either box searches at once, without the search button.
        d.chkInativos->click(); // both: every row
        EXPECT_EQ(d.model().rowCount(), 4);
        d.chkAtivos->click(); // only the inactive
        EXPECT_EQ(firstColumn(d), QStringList{"40"});
        EXPECT_TRUE(d.Query.sqlText().contains(QLatin1String(" AND ATIVO = 0 ")));
        // Row 0 is now code 40, the inactive one; after the change of filter the same position has
        // another colour.
        EXPECT_EQ(d.model().data(d.model().index(0, 1), Qt::ForegroundRole).value<QColor>(),
                  QColor(Qt::red));
        d.chkInativos->click(); // neither: no search
        EXPECT_EQ(m_messages, QStringList{"Informe uma das situações, \"Ativo\" ou \"Inativo\" !"});
        // With neither box checked the message comes up and the row of the search before stays on
        // the grid.
        EXPECT_EQ(firstColumn(d), QStringList{"40"});
        d.B_Cancela->click();
    });
    result = dialog.Open();
    // Cancelling gives no list at all, which differs from OK with nothing marked, where the list
    // is there but empty.
    EXPECT_FALSE(result.has_value());
}

// The field sel supplies the starting marks, and here only code 20 has one. Since sel counts as
// field 1, result field 2 is codigo.
TEST_F(SearchDialogsTest, ReportVariantWithMultipleSelectionGivesEveryMarkedRow)
{
    const QString comSel =
        QStringLiteral(
            "SELECT CASE WHEN codigo = 20 THEN 1 ELSE 0 END AS sel, codigo, nome FROM (") +
        Produtos + QStringLiteral(") AS x ORDER BY codigo");
    // Starting from the mark on 20, inverting gives 10, 30 and 40, and a double-click on 30 adds
    // it, giving 20 and 30. "nada" fits no button, so OK returns the starting mark alone.
    const struct
    {
        const char *acao;
        QStringList codigos;
    } casos[] = {
        {"nada", {"20"}},
        {"Selecionar Todos", {"10", "20", "30", "40"}},
        {"Desmarcar Todos", {}},
        {"Inverter Seleção", {"10", "30", "40"}},
        {"duplo clique", {"20", "30"}},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.acao);
        TF_PesquisaGlobal5Report dialog;
        dialog.parametrosPesquisa.Sql = comSel;
        dialog.parametrosPesquisa.ResultField = 2;
        dialog.parametrosPesquisa.utilizaMultiplasSelecao = true;
        auto watcher = operador<TF_PesquisaGlobal5Report>([&](TF_PesquisaGlobal5Report &d) {
            EXPECT_TRUE(d.pnlSelecao->isVisible());
            EXPECT_EQ(d.model().columnCount(), 3); // the check column, CODIGO, NOME
            EXPECT_EQ(d.model().data(d.model().index(1, 0), Qt::CheckStateRole).toInt(),
                      Qt::Checked);
            const QString acao = QString::fromUtf8(caso.acao);
            // Buttons are found by their caption, so a changed caption would press nothing, return
            // the starting {"20"} and fail the case.
            for (QPushButton *b : {d.btnSelecionarTodos, d.btnDesmarcarTodos, d.btnInverterSelecao})
                if (b->text() == acao)
                    b->click();
            if (acao == QLatin1String("duplo clique")) {
                d.DBGrid1->setCurrentIndex(d.model().index(2, 1));
                emit d.DBGrid1->doubleClicked(d.model().index(2, 1)); // marks and accepts
            } else {
                d.B_OK->click();
            }
        });
        const auto result = dialog.Open();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, caso.codigos);
        // The flag is back to false after the dialog is accepted, so a caller has to set it again
        // before every Open that needs it.
        EXPECT_FALSE(dialog.parametrosPesquisa.utilizaMultiplasSelecao);
    }
}

TEST_F(SearchDialogsTest, ReportVariantSharesTheWidthAmongUpToThreeFields)
{
    // Three fields still share the grid's width; the computed dobro is the fourth and makes the
    // columns adjustable by hand.
    const struct
    {
        const char *campos;
        QHeaderView::ResizeMode modo;
    } casos[] = {
        {"codigo, nome", QHeaderView::Stretch},
        {"codigo, nome, ativo", QHeaderView::Stretch},
        {"codigo, nome, ativo, codigo * 2 AS dobro", QHeaderView::Interactive},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.campos);
        TF_PesquisaGlobal5Report dialog;
        dialog.parametrosPesquisa.Sql = QStringLiteral("SELECT ") + QString::fromUtf8(caso.campos) +
                                        QStringLiteral(" FROM (") + Produtos +
                                        QStringLiteral(") AS x");
        // A mode that no case expects, so a case cannot pass on the starting value.
        QHeaderView::ResizeMode modo = QHeaderView::Custom;
        auto watcher = operador<TF_PesquisaGlobal5Report>([&](TF_PesquisaGlobal5Report &d) {
            modo = d.DBGrid1->horizontalHeader()->sectionResizeMode(0);
            d.B_Cancela->click();
        });
        EXPECT_FALSE(dialog.Open().has_value());
        EXPECT_EQ(modo, caso.modo);
    }
}

} // namespace
