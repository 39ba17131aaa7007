/*
 * Splits a reader's text by position alone; text of the wrong length keeps an empty id, so
 * preEtiquetaLida answers false for it.
 */
#include "CodigoLeitor.h"

bool CodigoLeitor::preEtiquetaLida() const
{
    return !idPreEtiqueta.isEmpty() && idPreEtiqueta != QLatin1String("0000000000");
}

CodigoLeitor separaCodigoLeitor(const QString &lido)
{
    CodigoLeitor c;
    c.tamanhoValido = lido.size() == CodigoLeitor::tamanho;
    if (!c.tamanhoValido) {
        c.codigo = QString(29, QLatin1Char('0')) + QLatin1Char('g');
        return c;
    }
    c.codigo = lido;
    // mid counts from 0, so index 9 is character 10.
    c.idPreEtiqueta = lido.mid(9, 10);
    return c;
}
