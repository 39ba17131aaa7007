#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

// The labels this station owes (recorded boxes whose label no printer took), for the operator:
// each with its box number, when it was recorded and why it is owed. The operator reprints
// one or all (to the station's printer port, with the box's layout, as they are now), or sets
// one aside with a reason; each action goes to the station's monitor log. Reprints run on the
// printer's own thread: the screen never waits for a printer.
class TF_EtiquetasDevidas : public QDialog
{
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;
    TF_EtiquetasDevidas(const QString &estacao, const QString &portaImpressora, Log log,
                        QWidget *parent = nullptr);

    void atualiza(); // the list again from the database

    QTableWidget *grade() const { return m_grade; }
    QPushButton *btnReimprimir() const { return m_btnReimprimir; }
    QPushButton *btnReimprimirTodas() const { return m_btnReimprimirTodas; }
    QPushButton *btnDispensar() const { return m_btnDispensar; }
    // The reason asked when a label is set aside; tests answer it without a dialog.
    std::function<QString()> perguntaMotivo;

private:
    void reimprime(const QList<double> &caixas);
    void dispensa();
    QList<double> selecionadas() const;

    QString m_estacao;
    QString m_porta;
    Log m_log;
    QTableWidget *m_grade = nullptr;
    QLabel *m_resumo = nullptr;
    QPushButton *m_btnReimprimir = nullptr;
    QPushButton *m_btnReimprimirTodas = nullptr;
    QPushButton *m_btnDispensar = nullptr;
};
