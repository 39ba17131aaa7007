#pragma once

#include "SearchDialog.h"

// Search over the caller's SQL, as TF_PesquisaGlobal2, with an initial order and a ROWID
// column (any case) kept out of sight and out of the field list.
class TF_PesquisaGlobal5 : public FramedSearchDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal5(QWidget *parent = nullptr);

    // Shows the rows of `SQL` modally, ordered by OrderField when given: the
    // ResultField-th value of the chosen row (ROWID counted), or null.
    Variant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                 pgStyle Style, const QString &OrderField = {});

    static const QStringList Operadores;

protected:
    void ajustaColunas() override;
    QList<int> camposVisiveis() const;
};

// The module's instance: created at module load, freed at LibExit.
extern TF_PesquisaGlobal5 *F_PesquisaGlobal5;
