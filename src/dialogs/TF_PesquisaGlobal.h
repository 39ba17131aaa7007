#pragma once

#include "SearchDialog.h"

// The first search dialog: the caller prepares Query with a parameter WordSearch (the
// pattern of the word typed, upper-cased), ResultField and the flag WordSearch; a click
// on a column title sorts by it, a second click on the same title sorts descending.
class TF_PesquisaGlobal : public SearchDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal(QWidget *parent = nullptr);

    int ResultField = 1; // 1-based
    bool WordSearch = true;

    // Shows the dialog modally: the ResultField-th value of the chosen row, or null.
    Variant Open();
    // The 1-based `index`-th value of the row chosen by the last Open; null when none.
    Variant GetResults(int index) const;

    void Pesquisa() override;
    void OrdenaPor(int field) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QVariantList m_results;
};

// The module's instance: created at module load, freed at LibExit.
extern TF_PesquisaGlobal *F_PesquisaGlobal;
