#pragma once

#include "SearchDialog.h"

// Search over the caller's SQL: word search by field and operator, sorting by a click on
// a column title.
class TF_PesquisaGlobal2 : public FramedSearchDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal2(QWidget *parent = nullptr);

    // Shows the rows of `SQL` modally: the ResultField-th value of the chosen row, or null.
    // DefaultField and DefaultOperator are 1-based positions in their lists.
    Variant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                 pgStyle Style);

    static const QStringList Operadores;
};

// The module's instance: created at module load, freed at LibExit.
extern TF_PesquisaGlobal2 *F_PesquisaGlobal2;
