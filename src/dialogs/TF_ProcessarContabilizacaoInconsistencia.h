#pragma once

#include "Query.h"
#include "TF_Single_Form5.h"

#include <QTableView>

class QPrinter;
class RecordTableModel;

// The accounting inconsistencies recorded for the last accounting error, as a list that
// can be printed.
class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5
{
    Q_OBJECT

public:
    // Reads the company name and the server date for the report header.
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget *parent = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    // Opens Q_Inconsistencia and shows its rows in the grid.
    void AbreInconsistencias();
    bool isEmpty() const;

    // B_Imprime prints to the station's default printer, or to this PDF file when set.
    void setPdfOutput(const QString &path) { m_pdfOutput = path; }
    // Paints the report onto `printer`.
    void Imprime(QPrinter &printer);

    Query Q_Inconsistencia;
    QTableView *const DBGrid1;
    QPushButton *const B_Imprime;
    QString sEmpresaContabil;
    QString sPeriodoContabil;

private:
    void B_ImprimeClick();
    QString reportHtml() const;

    RecordTableModel *m_model;
    QString m_pdfOutput;
};
