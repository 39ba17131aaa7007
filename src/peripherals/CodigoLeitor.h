#pragma once

#include <QString>

// A barcode reader's text as a box code: exactly 25 characters, the pre-label id at
// characters 10 to 19. A text of another length gives the code of 29 zeros and "g".
struct CodigoLeitor
{
    static constexpr qsizetype tamanho = 25;

    QString codigo;
    bool tamanhoValido = false;
    QString idPreEtiqueta; // empty when the length is wrong

    // The reader saw a pre-label: its id is neither empty nor all zeros.
    bool preEtiquetaLida() const;
};

CodigoLeitor separaCodigoLeitor(const QString &lido);
