/*
 * Holds the PostgreSQL texts that give a station's scale settings, pick its default scale and
 * store a scale's port. The settings query is put together from three pieces in a fixed order: the
 * base, one of the two item conditions, then the ordering. The other texts stand alone. Settings
 * come from the station's header row and its scale items, where coalesce skips only null: an
 * item's 0 decimals wins over a header's 3. Q_Balanca and Q_ListaBalanca both number links from 0
 * with ports first, as nulls sort last: items on COM3, COM1 and COM3 give COM1 index 0 and COM3
 * index 1.
 */
#pragma once

// The statements of the station's peripheral set-up, on "Data_Base".
namespace ConsultasPeriferico {

// CarregaParametrizacaoPeriferico: a scale item's column over the header's of that name,
// the model's name over the header's BALANCA, the model's weighing-sequence columns under
// the item's. One of the two conditions below follows.
inline constexpr const char *Q_Parametrizacao = R"(SELECT /*ROTINASBALANCA*/
       p.id_parametro_balanca,
       pbi.id_parametro_balanca_item,
       coalesce(pbi.armazena_buffer, p.armazena_buffer) AS armazena_buffer,
       coalesce(b.nome_modelo_balanca, p.balanca) AS balanca,
       coalesce(b.rotina, 'G') AS rotina,
       coalesce(pbi.porta, p.porta) AS porta,
       coalesce(pbi.sleep, p.sleep) AS sleep,
       coalesce(pbi.caracter_estab, p.caracter_estab) AS caracter_estab,
       coalesce(pbi.caracter_zerada, p.caracter_zerada) AS caracter_zerada,
       coalesce(pbi.mascara_string_peso, p.mascara_string_peso) AS mascara_string_peso,
       coalesce(pbi.utiliza_estabilizacao_balanca, p.utiliza_estabilizacao_balanca)
           AS utiliza_estabilizacao_balanca,
       p.utiliza_estabilizacao_balancao,
       coalesce(pbi.tamanho_buffer, 0) AS tamanho_buffer,
       coalesce(pbi.tamanho_string, p.tamanho_string) AS tamanho_string,
       coalesce(pbi.numero_decimais, p.numero_decimais) AS numero_decimais,
       coalesce(pbi.inicio_string, p.inicio_string) AS inicio_string,
       coalesce(pbi.fim_string, p.fim_string) AS fim_string,
       coalesce(pbi.posicoes_peso, p.posicoes_peso) AS posicoes_peso,
       coalesce(pbi.posicoes_estab, p.posicoes_estab) AS posicoes_estab,
       coalesce(pbi.quantidade_verificacao_peso, p.quantidade_verificacao_peso)
           AS quantidade_verificacao_peso,
       coalesce(pbi.variacao_verificacao_peso, p.variacao_verificacao_peso)
           AS variacao_verificacao_peso,
       coalesce(pbi.bits_segundos, p.bits_segundos) AS bits_segundos,
       coalesce(pbi.bits_dados, p.bits_dados) AS bits_dados,
       coalesce(pbi.bits_parada, p.bits_parada) AS bits_parada,
       coalesce(pbi.paridade, p.paridade) AS paridade,
       coalesce(pbi.controle_fluxo, p.controle_fluxo) AS controle_fluxo,
       coalesce(pbi.intervalo_peso, p.intervalo_peso) AS intervalo_peso,
       p.porta_leitor, p.tipo_leitor, p.string_inicio_leitor, p.string_fim_leitor,
       p.bits_segundos_leitor, p.bits_dados_leitor, p.bits_parada_leitor, p.paridade_leitor,
       p.controle_fluxo_leitor, p.enviar_feedback_leitor_serial,
       coalesce(pbi.forma_envio_peso, b.forma_envio_peso) AS forma_envio_peso,
       coalesce(pbi.posicao_inicio_seq_pesagem, b.posicao_inicio_seq_pesagem)
           AS posicao_inicio_seq_pesagem,
       coalesce(pbi.tamanho_seq_pesagem, b.tamanho_seq_pesagem) AS tamanho_seq_pesagem,
       p.ativa_leitor_2, p.porta_leitor_2, p.tipo_leitor_2, p.string_inicio_leitor_2,
       p.string_fim_leitor_2, p.bits_segundos_leitor_2, p.bits_dados_leitor_2,
       p.bits_parada_leitor_2, p.paridade_leitor_2, p.controle_fluxo_leitor_2,
       p.env_feedback_leitor_serial_2,
       p.porta_leitor_ph, p.tipo_leitor_ph, p.bits_segundos_leitor_ph, p.bits_dados_leitor_ph,
       p.bits_parada_leitor_ph, p.paridade_leitor_ph, p.controle_fluxo_leitor_ph,
       p.utiliza_leitor_ph, p.string_inicio_leitor_ph, p.string_fim_leitor_ph,
       p.tamanho_medicao_ph, p.posicao_inicio_medicao_ph, p.numero_decimais_medicao_ph,
       p.usa_spool_impressao_etiqueta, p.terminal_sem_porta_serial, p.utiliza_rfid,
       p.equip_clas_confirmacao_auto, p.equip_clas_carc_ini_str, p.equip_clas_carc_fim_str,
       p.equip_clas_porta, p.equip_clas_bits_segundos, p.equip_clas_bits_dados,
       p.equip_clas_bits_parada, p.equip_clas_paridade, p.equip_clas_controle_fluxo,
       p.equip_clas_inicio_toucinho, p.equip_clas_tamanho_toucinho, p.equip_clas_inicio_lombo,
       p.equip_clas_tamanho_lombo, p.equip_clas_inicio_pcm, p.equip_clas_tamanho_pcm,
       pbi.comando_leitura_balanca, pbi.protocolo_captura_peso, p.trocar_prod_balanca_zerada,
       p.porta_impressora_1, p.porta_impressora_2,
       pbi.comunicacao, pbi.ip, pbi.ip_porta, p.terminal_dif, pbi.detectar_porta_serial
FROM korva_pcp.parametro_balanca p
LEFT JOIN korva_pcp.parametro_balanca_item pbi
       ON pbi.id_parametro_balanca = p.id_parametro_balanca
LEFT JOIN korva_pcp.balanca b
       ON b.id_balanca = pbi.id_balanca
WHERE p.estacao = :NOME_ESTACAO
  AND p.codigo_empresa = :CODIGO_EMPRESA)";
// Picks one item by its id. The base keeps a station without items, as a row of null item columns,
// but this test is not true for null and drops that row, so an unknown id, or one of another
// station, gives no row. The default condition below keeps it, because a null padrao counts as 1
// there. That form also needs a number bound to ITEM_BALANCA: 0 = 0 holds, while null = null is
// not true and would drop every row. The two leading spaces part this piece from the parameter
// name that ends the base.
inline constexpr const char *Q_Parametrizacao_Item =
    "  AND pbi.id_parametro_balanca_item = :ITEM_BALANCA";
// the parameter exists in both forms
inline constexpr const char *Q_Parametrizacao_Padrao =
    "  AND coalesce(pbi.padrao, 1) = 1\n"
    "  AND CAST(:ITEM_BALANCA AS numeric) = CAST(:ITEM_BALANCA AS numeric)";
// Goes last, after either condition. Neither condition ends in white space and this text does not
// begin with any, so whoever joins them must put a space or a line break between; otherwise the
// item form would run on into a parameter named ITEM_BALANCAORDER. The default form may match
// several items and has no limit, so the order makes the first row predictable: with items 7 and 3
// both marked 1, item 3 comes first, the one Q_Balanca also picks. A row without an item has a
// null id and would sort last.
inline constexpr const char *Q_Parametrizacao_Ordem = "ORDER BY pbi.id_parametro_balanca_item";

// Q_Balanca: the station's default scale item and INDICE, the 0-based place of its link
// among the station's distinct links (the port, else "ip:port", else the ip), in the order
// of port, ip port, ip.
inline constexpr const char *Q_Balanca = R"(WITH itens AS (
    SELECT pbi.id_parametro_balanca_item,
           pbi.padrao,
           coalesce(pbi.porta, p.porta) AS porta,
           pbi.ip,
           pbi.ip_porta,
           coalesce(coalesce(pbi.porta, p.porta),
                    pbi.ip || coalesce(':' || trim_scale(pbi.ip_porta)::text, '')) AS link
    FROM korva_pcp.parametro_balanca p
    JOIN korva_pcp.parametro_balanca_item pbi
      ON pbi.id_parametro_balanca = p.id_parametro_balanca
    WHERE p.codigo_empresa = :CODIGO_EMPRESA
      AND p.estacao = :NOME_ESTACAO
), links AS (
    SELECT link,
           row_number() OVER (ORDER BY min(porta), min(ip_porta), min(ip), link) - 1 AS indice
    FROM itens
    GROUP BY link
)
SELECT i.id_parametro_balanca_item,
       l.indice
FROM itens i
JOIN links l
  ON l.link IS NOT DISTINCT FROM i.link
WHERE i.padrao = 1
ORDER BY i.id_parametro_balanca_item
LIMIT 1)";

// Q_ListaBalanca: one row per distinct port of the station's scale items, in port order,
// with its 0-based INDICE and the smallest item id of that port.
inline constexpr const char *Q_ListaBalanca =
    R"(SELECT row_number() OVER (ORDER BY porta) - 1 AS indice,
       porta,
       min(id_parametro_balanca_item) AS id_parametro_balanca_item
FROM (SELECT coalesce(pbi.porta, p.porta) AS porta,
             pbi.id_parametro_balanca_item
      FROM korva_pcp.parametro_balanca p
      JOIN korva_pcp.parametro_balanca_item pbi
        ON pbi.id_parametro_balanca = p.id_parametro_balanca
      WHERE p.codigo_empresa = :CODIGO_EMPRESA
        AND p.estacao = :NOME_ESTACAO) AS itens
GROUP BY porta
ORDER BY porta)";

// GravaPortaSerialBalanca
inline constexpr const char *Q_SetarPortaSerialBalanca =
    R"(CALL pkg_parametro_balanca_item.setar_porta_serial_balanca(
    CAST(:p_id_parametro_balanca_item AS numeric),
    CAST(:p_porta AS text)))";

} // namespace ConsultasPeriferico
