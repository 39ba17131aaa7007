/*
 * Builds the two error texts that carry data of the box, keeping the ERROR code in front, where
 * rows and reports read it.
 */
#include "ErrosProducao.h"

#include "NumberPicture.h"

namespace ErrosProducao {

QString ERROR_0019_Texto(const QString &textoLido)
{
    return ERROR_0019 + QStringLiteral(": ") + textoLido;
}

QString ERROR_0022_Texto(const QString &ordem, double pesoFaltante)
{
    return QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( ") + ordem +
           QStringLiteral(" ), falta pesar ") +
           formatNumberPicture(pesoFaltante, QStringLiteral("#,##0.00")) +
           QStringLiteral(" Kg, é necessário concluir a mesma!");
}

} // namespace ErrosProducao
