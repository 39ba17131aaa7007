/*
 * Makes box numbers from a database sequence, a company's number picture and, when asked for, the
 * line's factory code. NumeracaoCaixa::proxima keeps the data of the last line in m_linha, so
 * further boxes of that line only draw the counter. GeraNumeroCaixa uses a temporary
 * NumeracaoCaixa and therefore reads everything at each call.
 */
#include "GeraNumeroCaixa.h"

#include "NumberPicture.h"
#include "PlantLocale.h"
#include "Query.h"
#include "U_KORVA.h"

namespace {

constexpr auto Q_CodigoFabrica = R"(SELECT codigo_fabrica
FROM korva_pcp.linha_producao
WHERE id_linha_producao = :id_linha_producao)";

constexpr auto Q_ParametroNumeroEtiqueta = R"(SELECT p.*, e.sif, p.imprime_empresa
FROM korva_pcp.parametro_numero_etiqueta p
JOIN korva_fis.empresa e ON e.codigo_empresa = p.codigo_empresa
WHERE e.codigo_empresa = :codigo_empresa)";

const QString defaultPicture = QStringLiteral("00000000");
const QString factoryPicture = QStringLiteral("000");

} // namespace

QString GeraNumeroCaixa(double idLinhaProducao, const QString &databaseName, QString *codigoFabrica)
{
    return NumeracaoCaixa(databaseName).proxima(idLinhaProducao, codigoFabrica);
}

QString NumeracaoCaixa::proxima(double idLinhaProducao, QString *codigoFabrica)
{
    // The kept data serves only the same line with both reads completed; otherwise all of it is
    // dropped, so a read that failed for one box is tried again at the next.
    if (m_linha.id != idLinhaProducao || !m_linha.fabricaLida || !m_linha.lida) {
        m_linha = Linha();
        m_linha.id = idLinhaProducao;
    }
    if (!m_linha.fabricaLida) {
        try {
            Query q(m_databaseName);
            q.setSql(QString::fromUtf8(Q_CodigoFabrica));
            q.bind(QStringLiteral("id_linha_producao"), idLinhaProducao, ParamType::Float);
            q.open();
            m_linha.fabrica =
                q.eof() ? QString() : q.value(QStringLiteral("CODIGO_FABRICA")).toString();
            // Set last, so an exception above leaves it false. A line without a row counts as
            // read, with an empty code.
            m_linha.fabricaLida = true;
        } catch (const std::exception &) {
            // the factory code is optional here; a failure keeps what the caller had
        }
    }
    // The code just read or kept comes first, even when empty; the caller's old value is used only
    // when the read failed.
    const QString fabrica = m_linha.fabricaLida ? m_linha.fabrica
                            : codigoFabrica     ? *codigoFabrica
                                                : QString();
    if (codigoFabrica)
        *codigoFabrica = fabrica;

    try {
        if (!m_linha.lida) {
            const Variant empresa = BuscaCampo(
                QStringLiteral("KORVA_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                QStringLiteral("ID_LINHA_PRODUCAO"), idLinhaProducao);
            Query q(m_databaseName);
            q.setSql(QString::fromUtf8(Q_ParametroNumeroEtiqueta));
            q.bind(QStringLiteral("codigo_empresa"), empresa, ParamType::Float);
            q.open();
            if (!q.eof()) {
                m_linha.picture = q.value(QStringLiteral("FORMATO_NUMERO_CAIXA")).toString();
                m_linha.imprimeEmpresa = q.value(QStringLiteral("IMPRIME_EMPRESA")).toDouble();
            }
            // Also set when the company has no parameter row: the default picture then applies and
            // no factory code is added.
            m_linha.lida = true;
        }

        // The counter is drawn before the factory code is checked: a bad code loses it.
        const double counter = ProximoSequencial(QStringLiteral("KORVA_PCP.SQ_NUMERO_CAIXA"));
        // With the default picture, counter 123 gives "00000123"; if the company prints its
        // factory and the code is 7, the number ends as "00000123007".
        QString number = formatNumberPicture(counter, m_linha.picture.isEmpty() ? defaultPicture
                                                                                : m_linha.picture);
        if (m_linha.imprimeEmpresa == 1) {
            bool ok = false;
            const double factory = plantLocale().toDouble(fabrica.trimmed(), &ok);
            // An empty or non-numeric code yields no number at all, rather than one lacking its
            // suffix.
            if (!ok)
                return {};
            number += formatNumberPicture(factory, factoryPicture);
        }
        return number;
    } catch (const std::exception &) {
        return {};
    }
}
