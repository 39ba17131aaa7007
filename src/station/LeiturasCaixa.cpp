#include "LeiturasCaixa.h"

#include "ConsultasCiclo.h"
#include "LeituraTorfresma.h"
#include "Query.h"
#include "TF_ProducaoAutomatizada.h"

namespace {

const QString Aplipack = QStringLiteral("Aplipack");
const QString Torfresma = QStringLiteral("Torfresma");

// The line's own row (Q_LinhaProducao): ports and hosts of its equipment.
Record linhaProducao(const Record &linha)
{
    Query q;
    q.setSql(QString::fromUtf8(CycleSql::Q_LinhaProducao));
    q.bind(QStringLiteral("id_linha_producao"), linha.value(QStringLiteral("ID_LINHA_PRODUCAO")),
           ParamType::Integer);
    q.open();
    return RecordSet::read(q).record(0);
}

std::shared_ptr<BoxReadStep> leituraTorfresma(TF_ProducaoAutomatizada &tela, const Record &linha,
                                              std::function<bool()> pararSolicitado)
{
    // No line row, or no port on it, leaves the port at 0: the operator is told the port
    // could not be opened.
    const qlonglong porta = linha.value(QStringLiteral("PORT_AUTOMATIZACAO")).toLongLong();
    LeituraTorfresma::Linha link;
    link.porta = porta > 0 && porta <= 65535 ? static_cast<quint16>(porta) : 0;
    link.host = linha.value(QStringLiteral("HOST_AUTOMATIZACAO")).toString();
    TF_ProducaoAutomatizada *t = &tela;
    LeituraTorfresma::Recepcao recepcao;
    recepcao.recebido = [t](const QString &leitura) {
        t->ssServerAutomatizacaoClientRead(leitura);
    };
    recepcao.vControleValor = [t] {
        return t->receptionSlots().value(ReceptionSlots::vControleValor);
    };
    recepcao.setVControleValor = [t](const QString &texto) {
        t->receptionSlots().set(ReceptionSlots::vControleValor, texto);
    };
    return std::make_shared<LeituraTorfresma>(
        std::move(recepcao), std::move(pararSolicitado), link,
        [t](const QString &mensagem) { t->Monitoragem(mensagem); }, &tela);
}

} // namespace

std::shared_ptr<BoxReadStep> criaLeituraCaixa(TF_ProducaoAutomatizada &tela, QString &vEsteira,
                                              std::function<bool()> pararSolicitado)
{
    const Record linha = tela.linhaSelecionada();
    const Record daLinha = linhaProducao(linha);

    if (linha.value(QStringLiteral("DESCRICAO")).toString() == QLatin1String("TODAS") &&
        !tela.validaTodasLinhasAplipack().isEmpty())
        vEsteira = Aplipack;

    if (vEsteira == Torfresma)
        return leituraTorfresma(tela, daLinha, std::move(pararSolicitado));
    return nullptr;
}
