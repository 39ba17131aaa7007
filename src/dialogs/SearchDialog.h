#pragma once

#include "Query.h"
#include "Variant.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

class SearchResultModel;

// Style of a search dialog: pgWordSearch shows the word-search panel, any other hides it.
enum pgStyle { pgWordSearch, pgNoWordSearch };

// What the search dialogs share: a query on "Data_Base" shown in a grid, the word-search
// panel (word, field, operator, case), OK and Cancel, and a context menu repeating the
// buttons. Enter or a double-click in the grid chooses the current row.
class SearchDialog : public QDialog
{
    Q_OBJECT

public:
    ~SearchDialog() override;

    ::Query Query;
    QTableView *const DBGrid1;
    QPushButton *const B_OK;
    QPushButton *const B_Cancela;
    QWidget *const pnlWordSearch;
    QLineEdit *const Word_Search;
    QComboBox *const ComboBox1; // field
    QComboBox *const ComboBox2; // operator
    QRadioButton *const RadioMaiuscula;
    QRadioButton *const RadioMinuscula;
    QRadioButton *const RadioIdentico;
    QPushButton *const B_Pesquisa;
    QMenu *const PopupMenu1;

    SearchResultModel &model() const { return *m_model; }
    // The 1-based `field`-th value of the current row; null without one.
    Variant currentValue(int field) const;
    int currentRow() const;

protected:
    SearchDialog(const QString &searchCaption, QWidget *parent);

    // The search button (and Enter in the word edit).
    virtual void Pesquisa() = 0;
    // A click on the title of the column showing this field (0-based).
    virtual void OrdenaPor(int field) = 0;
    // A double-click in the grid; chooses the row.
    virtual void DBGrid1DblClick();

    // Reads the open query into the grid, on its first row.
    void carregaGrid();
    // Which fields the grid shows, after every reading of the query; all by default.
    virtual void ajustaColunas() {}
    // A field name as an SQL identifier; names come from the query's own result.
    static QString quoted(const QString &name);
    // The operator's word for a LIKE pattern, matched as typed: "%", "_" and "\" in it are
    // escaped with "\", PostgreSQL's escape character for LIKE.
    static QString literalLike(const QString &word);
    // Fills the field list with these fields of the grid (0-based, in order) and picks the
    // 1-based default field and operator.
    void preparaPainel(const QList<int> &fields, const QStringList &operadores, int defaultField,
                       int defaultOperator);
    // The field (0-based) chosen in the field list; -1 when none.
    int campoEscolhido() const;
    void setStyle(pgStyle style);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SearchResultModel *m_model;
    QList<int> m_fieldsListed;
};

// Search dialogs whose query is the caller's SQL in a frame: searching replaces the lines
// between the WHERE and ORDER BY markers, sorting the lines after the ORDER BY marker.
class FramedSearchDialog : public SearchDialog
{
    Q_OBJECT

public:
    static const QString MarcaWhere;   // "/* Clausula WHERE */"
    static const QString MarcaOrderBy; // "/* Clausula ORDER BY */"
    // The name of the bound search value in the WHERE line.
    static const QString ParametroPesquisa;

protected:
    using SearchDialog::SearchDialog;

    // The caller's SQL between `head` and `tail`, then the two markers.
    void montaFrame(const QString &sql, const QString &head, const QString &tail);
    void Pesquisa() override;
    void OrdenaPor(int field) override;
    // Reopens the query with this WHERE line (none for an empty text).
    void aplicaWhere(const QString &whereLine);
    // Opens the frame without reading a row: the grid learns the fields.
    void abreSemLinhas() { aplicaWhere(QStringLiteral("WHERE 1 = 0")); }
    // Text added after the word's predicate; empty when none. A search stops when
    // `permitida` is set false.
    virtual QString condicaoExtra(bool &permitida);
    // After a search's rows are in the grid.
    virtual void aposPesquisa() {}
    // The WHERE line of the word search, binding the value; empty without a field.
    QString linhaWhere();

private:
    QString m_valorPesquisa; // the value bound by the WHERE line
};
