#pragma once

#include "SearchDialog.h"

#include <QCheckBox>
#include <optional>

// What the caller of TF_PesquisaGlobal5Report fills before Open.
struct TParametrosPesquisa
{
    QString Sql;
    Variant ResultField = 1;     // 1-based
    Variant DefaultField = 2;    // 1-based, in the field list
    Variant DefaultOperator = 3; // 1-based, in the operator list
    QString nomeCampoAtivo;      // the active/inactive flag column; found by name when empty
    pgStyle Style = pgWordSearch;
    bool utilizaMultiplasSelecao = false; // the query's column SEL marks the chosen rows
};

// The search dialog of the reports: the search runs as it opens and a single matching row
// is taken at once; an active/inactive flag column narrows the rows by its panel; with
// multiple selection every marked row is a result.
class TF_PesquisaGlobal5Report : public FramedSearchDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal5Report(QWidget *parent = nullptr);

    TParametrosPesquisa parametrosPesquisa;

    // Shows the dialog modally: the chosen value(s) as texts, or none when cancelled.
    // The parameters are reset afterwards, whatever the answer.
    std::optional<QStringList> Open();

    static const QStringList Operadores;

    QWidget *const pnlAtivo;
    QCheckBox *const chkAtivos;
    QCheckBox *const chkInativos;
    QWidget *const pnlSelecao;
    QPushButton *const btnSelecionarTodos;
    QPushButton *const btnDesmarcarTodos;
    QPushButton *const btnInverterSelecao;

    QString campoAtivo() const { return m_campoAtivo; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    QString condicaoExtra(bool &permitida) override;
    void aposPesquisa() override;
    void ajustaColunas() override;
    void DBGrid1DblClick() override;

private:
    void resetaParametros();
    QStringList resultado() const;

    QString m_campoAtivo;
    QStringList m_resultado;
};

// The module's instance: created at module load, freed at LibExit.
extern TF_PesquisaGlobal5Report *F_PesquisaGlobal5Report;
