/*
 * Loads a station's peripheral settings from the first row of a query into one structure. Small
 * helpers turn a column into text, a double or a whole number, with null becoming the empty text
 * or 0, so the loader has no null tests of its own. Parity and flow control arrive as words and
 * pass through two converters, which fall back to a fixed value for a word they do not know.
 * Parametrizado is set only when a row was found, and AbrePortaBalanca and AbrePortaLeitor test it
 * before using the port settings.
 */
#include "TParametrizacaoPeriferico.h"

#include "ConsultasPeriferico.h"
#include "PlantLocale.h"
#include "Query.h"

#include <cmath>
#include <limits>

namespace {

QString texto(const Query &q, const char *campo)
{
    const Variant v = q.value(QLatin1String(campo));
    return v.isNull() ? QString() : v.toString();
}

// The common path of the numbers: inteiro and inteiro16 build on it, so a null is 0 for them too.
double real(const Query &q, const char *campo)
{
    const Variant v = q.value(QLatin1String(campo));
    return v.isNull() ? 0.0 : v.toDouble();
}

// A whole number of the row, rounded, within the 32 bits of the field.
qint32 inteiro(const Query &q, const char *campo)
{
    // 2.6 becomes 3, and a half goes away from zero: -2.5 becomes -3. The limits are tested on the
    // double, before the cast, because casting a number out of range is undefined in C++.
    const double v = std::round(real(q, campo));
    // The negated test is also true for NaN, which then gives the lowest value; a plain less-than
    // would let NaN through to the cast.
    if (!(v >= std::numeric_limits<qint32>::min())) // NaN too
        return v > 0 ? std::numeric_limits<qint32>::max() : std::numeric_limits<qint32>::min();
    if (v > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    return static_cast<qint32>(v);
}

// The 16-bit fields keep the low 16 bits of the number, as a narrowing assignment does.
qint16 inteiro16(const Query &q, const char *campo)
{
    // 70000 becomes 4464 and 40000 becomes -25536. The 32-bit limits come first: 3000000000 is cut
    // to 2147483647, whose low 16 bits give -1.
    return static_cast<qint16>(static_cast<quint16>(static_cast<quint32>(inteiro(q, campo))));
}

QString maiusculas(const QString &t)
{
    return plantLocale().toUpper(t);
}

// Text of several characters is cut to its first; the empty text stays empty.
QString primeiroCaractere(const QString &t)
{
    return t.left(1);
}

} // namespace

// Case makes no difference: "par" gives ppPar. A word that is not in the list, the empty text of a
// null column included, gives ppEspaco.
TParidadePeriferico paridadeDoTexto(const QString &texto)
{
    const QString t = maiusculas(texto);
    if (t == QLatin1String("NENHUM"))
        return TParidadePeriferico::ppNenhum;
    if (t == QLatin1String("PAR"))
        return TParidadePeriferico::ppPar;
    // The accent is part of the word, so "IMPAR" does not match. The UTF-16 literal is needed
    // because a QLatin1String would read the two UTF-8 bytes of the accented letter as two
    // characters.
    if (t == QStringLiteral("ÍMPAR"))
        return TParidadePeriferico::ppImpar;
    if (t == QLatin1String("MARCA"))
        return TParidadePeriferico::ppMarca;
    return TParidadePeriferico::ppEspaco;
}

// Unknown and empty words give cfNenhum, so a null column means no flow control.
TControleFluxo controleFluxoDoTexto(const QString &texto)
{
    const QString t = maiusculas(texto);
    if (t == QLatin1String("HARDWARE"))
        return TControleFluxo::cfHardware;
    if (t == QLatin1String("SOFTWARE"))
        return TControleFluxo::cfSoftware;
    return TControleFluxo::cfNenhum;
}

TParametrizacaoPeriferico CarregaParametrizacaoPeriferico(qint32 codigoEmpresa,
                                                          const QString &nomeEstacao,
                                                          qint32 itemBalanca)
{
    TParametrizacaoPeriferico r;
    Query q(QStringLiteral("Data_Base"));
    // The statement is put together from three parts: the common text, a part chosen by whether an
    // item was asked for (0 means none), and a last part used in both cases.
    QStringList sql{QString::fromUtf8(ConsultasPeriferico::Q_Parametrizacao)};
    sql << QString::fromUtf8(itemBalanca != 0 ? ConsultasPeriferico::Q_Parametrizacao_Item
                                              : ConsultasPeriferico::Q_Parametrizacao_Padrao)
        << QString::fromUtf8(ConsultasPeriferico::Q_Parametrizacao_Ordem);
    q.setSql(sql);
    q.bind(QStringLiteral("NOME_ESTACAO"), nomeEstacao, ParamType::String);
    q.bind(QStringLiteral("CODIGO_EMPRESA"), codigoEmpresa, ParamType::Integer);
    q.bind(QStringLiteral("ITEM_BALANCA"), itemBalanca, ParamType::Integer);
    q.open();
    if (q.eof())
        return r;

    // Reached only once a row was found; further rows, if there are some, are not read.
    r.Parametrizado = true;
    // Only a value that rounds to 1 turns this flag on; 0, null and other numbers leave it off.
    r.ArmazenaBuffer = inteiro(q, "armazena_buffer") == 1;
    r.Balanca = maiusculas(texto(q, "balanca"));
    r.TipoRotinaBalanca = maiusculas(texto(q, "rotina"));
    r.PortaComunicacao = texto(q, "porta");
    r.TempoEspera = inteiro(q, "sleep");
    r.CaracterEstab = primeiroCaractere(texto(q, "caracter_estab"));
    r.CaracterOsc = primeiroCaractere(texto(q, "caracter_zerada"));
    r.MascaraStringPeso = texto(q, "mascara_string_peso");
    r.UtilizaEstabilizacaoBalanca = inteiro(q, "utiliza_estabilizacao_balanca");
    r.UtilizaEstabilizacaoBalancao = inteiro(q, "utiliza_estabilizacao_balancao");
    r.TamanhoBuffer = inteiro(q, "tamanho_buffer");
    r.TamanhoString = inteiro(q, "tamanho_string");
    r.NumeroDecimais = inteiro(q, "numero_decimais");
    r.CaracterInicio = inteiro(q, "inicio_string");
    r.CaracterFim = inteiro(q, "fim_string");
    r.PosicoesInicioPeso = inteiro(q, "posicoes_peso");
    r.PosicoesInicioEstab = inteiro(q, "posicoes_estab");
    r.QuantidadeVerificacaoPeso = inteiro(q, "quantidade_verificacao_peso");
    r.VariacaoVerificacaoPeso = inteiro(q, "variacao_verificacao_peso");
    r.BitsSegundos = inteiro(q, "bits_segundos");
    r.BitsDados = inteiro(q, "bits_dados");
    // Read as a double because 1.5 is a valid count that rounding would lose.
    r.BitsParada = real(q, "bits_parada");
    r.Paridade = paridadeDoTexto(texto(q, "paridade"));
    r.ControleFluxo = controleFluxoDoTexto(texto(q, "controle_fluxo"));
    r.IntervaloPeso = inteiro(q, "intervalo_peso");
    // AbrePortaLeitor works from these reader fields: the port settings go to configura and the
    // start and stop strings delimit a packet.
    r.PortaComunicacaoLeitor = texto(q, "porta_leitor");
    r.TipoLeitor = texto(q, "tipo_leitor");
    r.StringInicioLeitor = texto(q, "string_inicio_leitor");
    r.StringFimLeitor = texto(q, "string_fim_leitor");
    r.BitsSegundosLeitor = inteiro(q, "bits_segundos_leitor");
    r.BitsDadosLeitor = inteiro(q, "bits_dados_leitor");
    r.BitsParadaLeitor = real(q, "bits_parada_leitor");
    r.ParidadeLeitor = paridadeDoTexto(texto(q, "paridade_leitor"));
    r.ControleFluxoLeitor = controleFluxoDoTexto(texto(q, "controle_fluxo_leitor"));
    r.EnviarFeedBackLeitorSerial = inteiro(q, "enviar_feedback_leitor_serial");
    r.FormaEnvioPeso = inteiro(q, "forma_envio_peso");
    r.PosicaoInicioIndicadorPesagem = inteiro(q, "posicao_inicio_seq_pesagem");
    r.TamanhoIndicadorPesagem = inteiro(q, "tamanho_seq_pesagem");
    r.AtivaLeitor2 = inteiro(q, "ativa_leitor_2");
    r.PortaComunicacaoLeitor2 = texto(q, "porta_leitor_2");
    r.TipoLeitor2 = texto(q, "tipo_leitor_2");
    r.StringInicioLeitor2 = texto(q, "string_inicio_leitor_2");
    r.StringFimLeitor2 = texto(q, "string_fim_leitor_2");
    r.BitsSegundosLeitor2 = inteiro(q, "bits_segundos_leitor_2");
    r.BitsDadosLeitor2 = inteiro(q, "bits_dados_leitor_2");
    r.BitsParadaLeitor2 = real(q, "bits_parada_leitor_2");
    r.ParidadeLeitor2 = paridadeDoTexto(texto(q, "paridade_leitor_2"));
    r.ControleFluxoLeitor2 = controleFluxoDoTexto(texto(q, "controle_fluxo_leitor_2"));
    r.EnviarFeedBackLeitorSerial2 = inteiro(q, "env_feedback_leitor_serial_2");
    r.PortaComunicacaoLeitorPH = texto(q, "porta_leitor_ph");
    r.TipoLeitorPH = texto(q, "tipo_leitor_ph");
    r.BitsSegundosLeitorPH = inteiro(q, "bits_segundos_leitor_ph");
    r.BitsDadosLeitorPH = inteiro(q, "bits_dados_leitor_ph");
    r.BitsParadaLeitorPH = real(q, "bits_parada_leitor_ph");
    r.ParidadeLeitorPH = paridadeDoTexto(texto(q, "paridade_leitor_ph"));
    r.ControleFluxoLeitorPH = controleFluxoDoTexto(texto(q, "controle_fluxo_leitor_ph"));
    r.TerminalPossuiLeitorPH = inteiro(q, "utiliza_leitor_ph");
    r.StringInicioLeitorPH = texto(q, "string_inicio_leitor_ph");
    r.StringFimLeitorPH = texto(q, "string_fim_leitor_ph");
    r.TamanhoMedicaoPH = inteiro(q, "tamanho_medicao_ph");
    r.PosicaoInicioMedicaoPH = inteiro(q, "posicao_inicio_medicao_ph");
    r.NumeroDecimaisMedicaoPH = inteiro(q, "numero_decimais_medicao_ph");
    r.UsaSpoolImpressaoEtiqueta = inteiro(q, "usa_spool_impressao_etiqueta") == 1;
    r.TerminalSemPortaSerial = inteiro(q, "terminal_sem_porta_serial");
    r.utilizaRFID = inteiro(q, "utiliza_rfid");
    r.EquipClasConfirmacaoAuto = inteiro(q, "equip_clas_confirmacao_auto") == 1;
    r.EquipClasCarcIniStr = texto(q, "equip_clas_carc_ini_str");
    r.EquipClasCarcFimStr = texto(q, "equip_clas_carc_fim_str");
    r.EquipClasPortaComunicacao = texto(q, "equip_clas_porta");
    r.EquipClasBitsSegundos = inteiro(q, "equip_clas_bits_segundos");
    r.EquipClasBitsDados = inteiro(q, "equip_clas_bits_dados");
    // Rounded here, unlike the stop bits above: 1.5 becomes 2.
    r.EquipClasBitsParada = inteiro(q, "equip_clas_bits_parada");
    r.EquipClasParidade = paridadeDoTexto(texto(q, "equip_clas_paridade"));
    r.EquipClasControleFluxo = controleFluxoDoTexto(texto(q, "equip_clas_controle_fluxo"));
    // From here on, the whole numbers go through inteiro16 and keep 16 bits.
    r.PosicaoInicialToucinho = inteiro16(q, "equip_clas_inicio_toucinho");
    r.TamanhoToucinho = inteiro16(q, "equip_clas_tamanho_toucinho");
    r.PosicaoInicialLombo = inteiro16(q, "equip_clas_inicio_lombo");
    r.TamanhoLombo = inteiro16(q, "equip_clas_tamanho_lombo");
    r.PosicaoCarneMagra = inteiro16(q, "equip_clas_inicio_pcm");
    r.TamanhoCarneMagra = inteiro16(q, "equip_clas_tamanho_pcm");
    r.ComandoLeituraPrix = inteiro16(q, "comando_leitura_balanca");
    r.protocoloBalancaPrix = inteiro16(q, "protocolo_captura_peso");
    r.trocarProdBalancaZerada = inteiro16(q, "trocar_prod_balanca_zerada");
    // The same column also fills protocoloBalancaPrix, so the two fields are given the same
    // number.
    r.protocoloCapturaPeso = inteiro16(q, "protocolo_captura_peso");
    r.portaImpressora1 = texto(q, "porta_impressora_1");
    r.portaImpressora2 = texto(q, "porta_impressora_2");
    r.balancaComunicacao = texto(q, "comunicacao");
    r.balancaIP = texto(q, "ip");
    r.balancaIpPorta = inteiro16(q, "ip_porta");
    r.terminalDIF = inteiro16(q, "terminal_dif");
    // Only 1 makes DetectaPortaSerialBalanca look for the scale.
    r.detectar_porta_serial = inteiro16(q, "detectar_porta_serial");
    // Read as a double and so not held to the 32-bit limits of inteiro; GravaPortaSerialBalanca
    // binds this id when it stores a detected port.
    r.id_parametro_balanca_item = real(q, "id_parametro_balanca_item");
    r.id_parametro_balanca = real(q, "id_parametro_balanca");
    return r;
}
