#pragma once

#include "StationSql.h"

#include <QByteArray>

// Statements of the reading thread's production cycle, on "Data_Base". PostgreSQL dialect.
//
// Values travel as text of unknown type, so a parameter the server cannot type from a column
// beside it is cast where it is used (every use alike: a name used twice is one parameter).
// Numbers may be bound as numbers or digit texts; dates as date-times, dates or ISO texts.
namespace CycleSql {

// Company production parameters: the screen's query is the one the cycle re-opens
// (hora_transacao is the server's time of each open).
inline constexpr const char *Q_Parametros = Sql::Q_Parametros;

// --- Pre-label and production order -------------------------------------------------------

// One look per box: the server's clock, whether the pre-label already has a recorded box
// (an automated-production row with a box row) and whether that box was recorded from this
// very reading (:string_plc), and the pre-label (null columns when there is
// none) with its sample state, its line and the line's company, and what an earlier sample
// left on it with the date of the lot it is in. Last, the station's company's parameters
// (%1: Q_Parametros for :codigo_empresa) as one JSON object: a change the plant makes to
// them (its start of day) holds from the next box on, at no round trip of its own.
inline constexpr const char *Q_BuscaPreEtiquetaModelo = R"(SELECT localtimestamp AS agora,
       (SELECT count(*)
        FROM korva_pcp.producao_automatica pa
        WHERE pa.id_pre_etiqueta = CAST(:id_pre_etiqueta AS numeric)
          AND pa.id_lote_entrada IS NOT NULL) AS gravadas,
       (SELECT count(*)
        FROM korva_pcp.producao_automatica pa
        WHERE pa.id_pre_etiqueta = CAST(:id_pre_etiqueta AS numeric)
          AND pa.id_lote_entrada IS NOT NULL
          AND pa.string_plc = :string_plc) AS gravadas_desta_leitura,
       (SELECT max(pa.id_lote_entrada)
        FROM korva_pcp.producao_automatica pa
        WHERE pa.id_pre_etiqueta = CAST(:id_pre_etiqueta AS numeric)
          AND pa.string_plc = :string_plc) AS lote_desta_leitura,
       pe.id_pre_etiqueta,
       pe.id_linha_producao,
       pe.amostra,
       pe.data_coleta_amostra,
       pe.sequencial_produto,
       pe.amostra_automatica,
       pe.data_separacao_amostra,
       pe.user_separacao_amostra,
       ls.data_lote AS data_lote_separacao,
       lp.codigo_empresa,
       (SELECT to_jsonb(par) FROM (%1) par LIMIT 1) AS parametros
FROM (SELECT) um
LEFT JOIN korva_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta = CAST(:id_pre_etiqueta AS numeric)
LEFT JOIN korva_pcp.linha_producao lp ON lp.id_linha_producao = pe.id_linha_producao
LEFT JOIN korva_pcp.lote_separacao ls ON ls.id_lote_separacao = pe.id_lote_separacao)";
inline const QByteArray Q_BuscaPreEtiquetaTexto =
    QByteArray(Q_BuscaPreEtiquetaModelo).replace("%1", Q_Parametros);
inline const char *const Q_BuscaPreEtiqueta = Q_BuscaPreEtiquetaTexto.constData();

// The pre-label a barcode reader's code names, and its line: the read step's check before
// the box is weighed (the cycle reads the whole pre-label afterwards).
inline constexpr const char *Q_PreEtiquetaLeitor = R"(SELECT pe.id_pre_etiqueta,
       pe.id_linha_producao,
       pe.amostra,
       pe.data_coleta_amostra
FROM korva_pcp.pre_etiqueta pe
WHERE pe.id_pre_etiqueta = CAST(:id_pre_etiqueta AS numeric))";

// The pre-label an "Aplipack" controller names by its alphanumeric id; the newest when
// two share it.
inline constexpr const char *Q_PreEtiquetaAplipack = R"(SELECT pe.id_pre_etiqueta,
       pe.id_linha_producao
FROM korva_pcp.pre_etiqueta pe
WHERE pe.id_alfa = :vIdAlfanumerico
ORDER BY pe.id_pre_etiqueta DESC
LIMIT 1)";

// The pre-label's line, when it is active, automated, of a permitted company and linked to
// the login.
inline constexpr const char *Q_LinhaProducao = R"(SELECT lp.id_linha_producao,
       lp.codigo_empresa,
       lp.descricao,
       lp.codigo_almoxarifado_producao,
       lp.fornecedor_esteira_automat,
       lp.utiliza_esteira_automatizada,
       lp.id_layout_pre_etq_produto,
       lp.id_layout_pre_etq_quantidade,
       lp.tipo_processo,
       lp.codigo_fabrica,
       lp.desativar_controle_pc_produz,
       lp.permite_selecionar_op,
       lp.lote_abate_etiqueta_op_destino,
       lp.informar_qtde_pecas,
       lp.possui_etapas_producao,
       lp.localiza_op_said_prod_codbarra,
       lp.identifica_produto_produzir,
       lp.permite_alt_dt_impres_sd_prd,
       lp.id_layout_etq_entrada_desossa,
       lp.id_layout_pre_etq_erro,
       lp.imprime_etiqueta_erro,
       lp.timeout_pesagem,
       lp.host_automatizacao,
       lp.port_automatizacao
FROM korva_pcp.linha_producao lp
JOIN korva_fis.empresa e ON e.codigo_empresa = lp.codigo_empresa
JOIN korva.empresas_permitidas ep ON ep.codigo_empresa = lp.codigo_empresa
JOIN korva_pcp.usuario_linha_producao ulp ON ulp.id_linha_producao = lp.id_linha_producao
WHERE lp.id_linha_producao = CAST(:id_linha_producao AS numeric)
  AND lp.ativa = 1
  AND lp.utiliza_esteira_automatizada = 1
  AND ulp.usuario = TRIM(session_user))";

// Candidate orders when the company has a default order: first the default order (when it
// runs on the line, is open, has an open item of the product and, under production control,
// has been started and is running), then the line's orders programmed for :data, by order
// and item priority. :codigo_produto '0' is any product; :id_processo 0 any process.
inline constexpr const char *Q_OrdemProducaoDefault = R"(SELECT c.id_tabela_pcp,
       c.id_item_tabela_pcp,
       c.generica,
       c.id_linha_producao,
       c.data_etiqueta
FROM (
    SELECT 1 AS parte,
           lpad(CAST(tp.id_tabela_pcp AS text), 9, '0') AS id_tabela_pcp,
           it.id_item_tabela_pcp,
           CASE WHEN tp.data_programacao IS NULL THEN 1 ELSE 0 END AS generica,
           tp.id_linha_producao,
           it.data_etiqueta,
           tp.prioridade,
           it.prioridade_producao
    FROM korva_pcp.parametros par
    JOIN korva_pcp.tabela_pcp tp ON tp.id_tabela_pcp = par.id_tabela_pcp
    JOIN korva_pcp.item_tabela_pcp it ON it.id_tabela_pcp = tp.id_tabela_pcp
    JOIN korva_ven.produto p ON p.sequencial_produto = it.sequencial_produto
    WHERE par.codigo_empresa = CAST(:codigo_empresa AS numeric)
      AND tp.id_linha_producao = CAST(:id_linha_producao AS numeric)
      AND tp.situacao = 'A'
      AND it.situacao NOT IN ('C', 'P')
      AND (CAST(:codigo_produto AS text) = '0'
           OR p.codigo_produto = CAST(:codigo_produto AS text))
      AND (CAST(:id_processo AS numeric) = 0
           OR it.id_processo = CAST(:id_processo AS numeric))
      AND (coalesce(par.utiliza_controle_producao, 0) <> 1
           OR (pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(tp.id_tabela_pcp) = 'Iniciada'
               AND pkg_historico_horas_tabela_pcp.situacao_historico(tp.id_tabela_pcp) = 'S'))
    UNION ALL
    SELECT 2,
           lpad(CAST(tp.id_tabela_pcp AS text), 9, '0'),
           it.id_item_tabela_pcp,
           CASE WHEN tp.data_programacao IS NULL THEN 1 ELSE 0 END,
           tp.id_linha_producao,
           it.data_etiqueta,
           tp.prioridade,
           it.prioridade_producao
    FROM korva_pcp.tabela_pcp tp
    JOIN korva_pcp.item_tabela_pcp it ON it.id_tabela_pcp = tp.id_tabela_pcp
    JOIN korva_ven.produto p ON p.sequencial_produto = it.sequencial_produto
    LEFT JOIN korva_pcp.parametros par
           ON par.codigo_empresa = CAST(:codigo_empresa AS numeric)
    WHERE tp.id_linha_producao = CAST(:id_linha_producao AS numeric)
      AND tp.data_programacao >= CAST(:data AS date)
      AND tp.data_programacao < CAST(:data AS date) + 1
      AND tp.situacao = 'A'
      AND it.situacao NOT IN ('C', 'P')
      AND (CAST(:codigo_produto AS text) = '0'
           OR p.codigo_produto = CAST(:codigo_produto AS text))
      AND (CAST(:id_processo AS numeric) = 0
           OR it.id_processo = CAST(:id_processo AS numeric))
      AND (coalesce(par.utiliza_controle_producao, 0) <> 1
           OR pkg_historico_horas_tabela_pcp.situacao_historico(tp.id_tabela_pcp) IN ('A', 'S'))
) c
ORDER BY c.parte, c.prioridade, c.prioridade_producao, c.id_tabela_pcp, c.id_item_tabela_pcp)";

// Candidate orders by priority: the line's open orders with an open item of the product,
// offered in the current shift, by order priority, item priority and label date.
inline constexpr const char *Q_Prioridade_OP =
    R"(SELECT lpad(CAST(tp.id_tabela_pcp AS text), 9, '0') AS id_tabela_pcp,
       tp.prioridade,
       coalesce(it.data_etiqueta, CAST(current_date AS timestamp)) AS data_prioridade,
       it.id_item_tabela_pcp,
       CASE WHEN tp.data_programacao IS NULL THEN 1 ELSE 0 END AS generica,
       it.data_etiqueta,
       tp.descricao
FROM korva_pcp.tabela_pcp tp
JOIN korva_pcp.item_tabela_pcp it ON it.id_tabela_pcp = tp.id_tabela_pcp
JOIN korva_ven.produto p ON p.sequencial_produto = it.sequencial_produto
LEFT JOIN korva_pcp.parametros par ON par.codigo_empresa = tp.codigo_empresa
WHERE tp.id_linha_producao = CAST(:id_linha_producao AS numeric)
  AND tp.situacao = 'A'
  AND it.situacao NOT IN ('C', 'P')
  AND p.codigo_produto = CAST(:codigo_produto AS text)
  AND (CAST(:id_processo AS numeric) = 0
       OR it.id_processo = CAST(:id_processo AS numeric))
  AND coalesce(pkg_linha_producao.visualizaopturno(tp.id_tabela_pcp,
                                                   CAST(:id_linha_producao AS numeric),
                                                   'I'), 1) = 1
  AND (coalesce(par.utiliza_controle_producao, 0) <> 1
       OR pkg_historico_horas_tabela_pcp.situacao_historico(tp.id_tabela_pcp) IN ('A', 'S'))
ORDER BY tp.prioridade, it.prioridade_producao, data_prioridade, tp.id_tabela_pcp)";

// The box's order: the candidate orders (:ids, an array text such as "{101,103}") go under
// key 9 of KORVA.CLAUSULA_IN in their order, in place of the previous box's; every one of
// them offered in the current shift, by priority, with its open item of the product. Unless
// the line lets the operator choose (permite_selecionar_op = 1), only the first item over
// all candidates (by order and item priority) is joined. The first row is the box's order
// and item.
inline constexpr const char *Q_OrdemProducao = R"(WITH limpa AS (
    DELETE FROM korva.clausula_in
    WHERE chave = 9
),
lista AS (
    INSERT INTO korva.clausula_in (chave, numero)
    SELECT 9, c.id
    FROM unnest(CAST(:ids AS numeric[])) WITH ORDINALITY AS c(id, n)
    ORDER BY c.n
),
candidatas AS (
    SELECT tp.*
    FROM korva_pcp.tabela_pcp tp
    WHERE tp.id_tabela_pcp = ANY (CAST(:ids AS numeric[]))
      AND coalesce(pkg_linha_producao.visualizaopturno(tp.id_tabela_pcp,
                                                       tp.id_linha_producao,
                                                       'I'), 1) = 1
),
itens AS (
    SELECT it.*,
           p.codigo_produto,
           m.codigo_almoxarifado,
           row_number() OVER (ORDER BY c.prioridade, it.prioridade_producao,
                                       it.id_item_tabela_pcp) AS ordem_item
    FROM candidatas c
    JOIN korva_pcp.item_tabela_pcp it ON it.id_tabela_pcp = c.id_tabela_pcp
    JOIN korva_ven.produto p ON p.sequencial_produto = it.sequencial_produto
    LEFT JOIN korva_mat.material m ON m.codigo_material = p.codigo_material
    WHERE p.codigo_produto = CAST(:codigo_produto AS text)
      AND it.situacao <> 'C'
)
SELECT c.id_tabela_pcp,
       c.id_tabela_pcp || ' - ' || coalesce(c.descricao, '') AS descricao,
       c.operacao,
       i.id_item_tabela_pcp,
       i.situacao,
       i.codigo_produto,
       i.prioridade_producao,
       i.codigo_almoxarifado,
       i.imprime_etiqueta_pallet,
       i.id_layout_etiqueta_pallet,
       i.quantidade_produzida_pallet,
       i.unidade_produzida_pallet,
       i.enderecar_automaticamente,
       i.id_endereco_almoxarifado,
       i.pallet_distinto,
       i.exige_etiqueta_interna
FROM candidatas c
LEFT JOIN korva_pcp.linha_producao lp ON lp.id_linha_producao = c.id_linha_producao
LEFT JOIN itens i
       ON i.id_tabela_pcp = c.id_tabela_pcp
      AND (coalesce(lp.permite_selecionar_op, 0) = 1 OR i.ordem_item = 1)
ORDER BY c.prioridade, i.ordem_item, c.id_tabela_pcp)";

// The product with its line, material and export layout, and the order item (with its lot
// parameter, order, sales order and destination) when :ordem_producao / :id_item_tabela_pcp
// name one of the product; no row unless the origin (the order's, or the product line's
// without an item) is :origem. Limits are 0 when the item has none.
inline constexpr const char *Q_DetalhesProduto = R"(SELECT p.sequencial_produto,
       p.codigo_produto,
       p.descricao AS descricao_produto,
       it.id_item_tabela_pcp,
       it.id_tabela_pcp,
       CASE WHEN it.id_item_tabela_pcp IS NOT NULL THEN tp.origem ELSE l.origem END AS origem,
       p.peso_bruto,
       coalesce(it.id_idioma, le.id_idioma) AS id_idioma,
       it.id_parametro_lote,
       pl.numero_lote,
       pl.operacao_lote,
       coalesce(it.qtd_minima_pecas, 0) AS qtd_minima_pecas,
       coalesce(it.qtd_maxima_pecas, 0) AS qtd_maxima_pecas,
       coalesce(it.limite_minimo_peso, 0) AS limite_minimo_peso,
       coalesce(it.limite_maximo_peso, 0) AS limite_maximo_peso,
       coalesce(it.dias_validade, p.dias_validade) AS dias_validade,
       CASE WHEN coalesce(p.calcula_validade_sobre, 'E') = 'E' THEN it.data_etiqueta
            ELSE it.data_abate
       END + coalesce(it.dias_validade, p.dias_validade) * interval '1 day' AS data_validade,
       it.data_producao,
       it.data_etiqueta,
       it.data_abate,
       it.sexo,
       tp.operacao,
       coalesce(tp.id_ordem_venda, it.id_ordem_venda) AS id_ordem_venda,
       ov.id_destino_abate,
       da.sigla AS sigla_destino,
       p.permite_peso_padrao,
       p.tipo_peso_padrao,
       p.peso_liquido,
       p.variacao_peso_padrao_minimo,
       p.variacao_peso_padrao_maximo,
       p.tipo_classificacao,
       p.utiliza_gancheira,
       p.tara_gancheira,
       p.tara_carretilha,
       coalesce(it.tipo_unidade_medida, 'U') AS tipo_unidade_medida,
       it.quantidade_produzir,
       it.percentual_tolerancia,
       p.imprime_validade,
       it.tara_embalagem AS tara_embalagem_ordem,
       p.dias_congelamento,
       p.limite_peso,
       p.ativo,
       it.lote_abate_etiqueta,
       it.exige_etiqueta_interna,
       it.situacao AS situacao_item,
       it.id_processo AS id_processo_item
FROM korva_ven.produto p
LEFT JOIN korva_ven.linha l ON l.id_linha = p.id_linha
LEFT JOIN korva_mat.material m ON m.codigo_material = p.codigo_material
LEFT JOIN korva_ven.layout_exp le ON le.id_layout_exp = m.id_layout_exp
LEFT JOIN korva_pcp.item_tabela_pcp it
       ON it.sequencial_produto = p.sequencial_produto
      AND it.id_tabela_pcp = CAST(:ordem_producao AS numeric)
      AND it.id_item_tabela_pcp = CAST(:id_item_tabela_pcp AS numeric)
LEFT JOIN korva_pcp.parametro_lote pl ON pl.id_parametro_lote = it.id_parametro_lote
LEFT JOIN korva_pcp.tabela_pcp tp ON tp.id_tabela_pcp = it.id_tabela_pcp
LEFT JOIN korva_ven.ordem_venda ov
       ON ov.id_ordem_venda = coalesce(tp.id_ordem_venda, it.id_ordem_venda)
LEFT JOIN korva_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate
WHERE p.codigo_produto = CAST(:codigo_produto AS text)
  AND CASE WHEN it.id_item_tabela_pcp IS NOT NULL THEN tp.origem ELSE l.origem END
      = CAST(:origem AS text))";

// The destination that decides piece control: the sales order's, or without one
// (:id_ordem_venda null) the first domestic destination.
inline constexpr const char *Q_DestinoControlePeca = R"(SELECT da.id_destino_abate,
       da.utiliza_controle_peca
FROM korva_pec.destino_abate da
WHERE (CAST(:id_ordem_venda AS numeric) IS NULL
       AND da.mercado_interno = 1
       AND da.tipo_destino = 'D')
   OR da.id_destino_abate = (SELECT ov.id_destino_abate
                             FROM korva_ven.ordem_venda ov
                             WHERE ov.id_ordem_venda = CAST(:id_ordem_venda AS numeric))
ORDER BY da.id_destino_abate)";

// --- Tare and weight ----------------------------------------------------------------------

// Packaging and tares of the product for the order item (:id_item_tabela_pcp may be null);
// the packaging weights come from korva_ven.peso_bruto_produto for :p_qtd_pc pieces.
inline constexpr const char *Q_Tara =
    R"(SELECT coalesce(e.utiliza_embalagem_plastica, 0) AS utiliza_embalagem_plastica,
       coalesce(e.peso_embalagem_plastica, 0) AS peso_embalagem_plastica,
       pe.peso_embalagem,
       coalesce(p.quantidade_embalagem, 0) AS quantidade_embalagem,
       coalesce(p.embalagem_individual, 0) AS embalagem_individual,
       coalesce(p.embalagem_coletiva, 0) AS embalagem_coletiva,
       coalesce(it.tara_embalagem, 0) + coalesce(it.tara_ordem_producao, 0) AS tara_embalagem_prg,
       coalesce(it.tara_embalagem,
                korva_ven.peso_bruto_produto(p.sequencial_produto, 0,
                                             CAST(:p_qtd_pc AS numeric), 1,
                                             it.tara_ordem_producao)
                - pe.peso_embalagem) AS tara_embalagem,
       korva_ven.peso_bruto_produto(p.sequencial_produto, 0,
                                    CAST(:p_qtd_pc AS numeric), 1, 0) AS tara_total
FROM korva_ven.produto p
LEFT JOIN korva_ven.embalagem e ON e.id_embalagem = p.id_embalagem
LEFT JOIN korva_pcp.item_tabela_pcp it
       ON it.sequencial_produto = p.sequencial_produto
      AND it.id_item_tabela_pcp = CAST(:id_item_tabela_pcp AS numeric)
CROSS JOIN LATERAL (
    SELECT coalesce(CASE WHEN coalesce(it.tara_ordem_producao, 0) <> 0
                         THEN it.tara_ordem_producao
                         ELSE e.peso
                    END, 0) AS peso_embalagem
) pe
WHERE p.codigo_produto = CAST(:codigo_produto AS text))";

// Pieces the order may still record of the product, from the raw material that entered it:
// f × heads entered − (boxes of the product + f × boxes of its group's other products, each
// divided by its own item's factor + boxes of its composition family), f being the item's
// fator_rastreabilidade_desossa (null counts as 1). No row when the item is not of the
// product.
inline constexpr const char *Q_ValidarEtiqueta = R"(WITH item AS (
    SELECT it.id_item_tabela_pcp,
           it.id_tabela_pcp,
           it.sequencial_produto,
           it.id_ordem_venda,
           coalesce(it.fator_rastreabilidade_desossa, 1) AS fator,
           tp.codigo_empresa,
           tp.data_programacao,
           p.id_grupo_produto
    FROM korva_pcp.item_tabela_pcp it
    JOIN korva_pcp.tabela_pcp tp ON tp.id_tabela_pcp = it.id_tabela_pcp
    JOIN korva_ven.produto p ON p.sequencial_produto = it.sequencial_produto
    WHERE it.id_item_tabela_pcp = CAST(:ID_ITEM_TABELA_PCP AS numeric)
      AND p.codigo_produto = CAST(:CODIGO_PRODUTO AS text)
),
cabecas_desossa AS (
    SELECT count(*) AS cabecas
    FROM item i
    JOIN korva_pcp.ordem_producao op ON op.id_tabela_pcp = i.id_tabela_pcp
    JOIN korva_pcp.linha_producao lp
      ON lp.id_linha_producao = op.id_linha_producao
     AND lp.tipo_processo = 'D'
    JOIN korva_pec.pesagem_desossa pd ON pd.id_ordem_producao = op.id_ordem_producao
),
cabecas_carcaca AS (
    SELECT count(*) AS cabecas
    FROM item i
    JOIN korva_pec.ordem_compra_gado ocg
      ON ocg.codigo_empresa = i.codigo_empresa
     AND CAST(ocg.data_abate AS date) = CAST(i.data_programacao AS date)
    JOIN korva_pec.lote_abate la ON la.id_ordem_compra_gado = ocg.id_ordem_compra_gado
    JOIN korva_pec.carcaca_pesagem cp ON cp.id_lote_abate = la.id_lote_abate
    JOIN korva_pec.registro_abate ra ON ra.id_registro_abate = cp.id_registro_abate
    JOIN korva_pcp.linha_producao lp
      ON lp.id_linha_producao = cp.id_linha_producao
     AND lp.tipo_processo = 'M'
    LEFT JOIN korva_ven.ordem_venda ov ON ov.id_ordem_venda = i.id_ordem_venda
    JOIN korva_pec.destino_abate da
      ON (i.id_ordem_venda IS NOT NULL
          AND da.id_destino_abate = ov.id_destino_abate
          AND ((da.modelo_rastreabilidade = 'N' AND ra.resultado_classificacao IN ('EX', 'NR'))
               OR (da.modelo_rastreabilidade IN ('S', 'B') AND ra.resultado_classificacao = 'EX')))
      OR (i.id_ordem_venda IS NULL
          AND da.mercado_interno = 1
          AND da.tipo_destino = 'D')
),
saida_produto AS (
    SELECT coalesce(sum(le.quantidade), 0) AS quantidade
    FROM item i
    JOIN korva_pcp.lote_entrada le
      ON le.id_tabela_pcp = i.id_tabela_pcp
     AND le.sequencial_produto = i.sequencial_produto
),
saida_grupo AS (
    SELECT round(i.fator * coalesce(sum(
               CASE WHEN coalesce(oit.fator_rastreabilidade_desossa, 1) = 0 THEN le.quantidade
                    ELSE le.quantidade / coalesce(oit.fator_rastreabilidade_desossa, 1)
               END), 0), 2) AS quantidade
    FROM item i
    JOIN korva_pcp.lote_entrada le
      ON le.id_tabela_pcp = i.id_tabela_pcp
     AND le.sequencial_produto <> i.sequencial_produto
    JOIN korva_ven.produto op
      ON op.sequencial_produto = le.sequencial_produto
     AND op.id_grupo_produto = i.id_grupo_produto
    LEFT JOIN korva_pcp.item_tabela_pcp oit ON oit.id_item_tabela_pcp = le.id_item_tabela_pcp
    GROUP BY i.fator
),
saida_composicao_grupos AS (
    SELECT coalesce(max(por_produto.quantidade), 0) AS quantidade
    FROM (
        SELECT sum(le.quantidade) AS quantidade
        FROM item i
        JOIN korva_pcp.familia_composicao_produto f
          ON f.sequencial_produto = i.sequencial_produto
        JOIN korva_ven.produto cp ON cp.id_grupo_produto = f.id_grupo_produto_composicao
        JOIN korva_pcp.lote_entrada le
          ON le.id_tabela_pcp = i.id_tabela_pcp
         AND le.sequencial_produto = cp.sequencial_produto
        GROUP BY le.sequencial_produto
    ) por_produto
),
saida_composicao_produtos AS (
    SELECT coalesce(sum(le.quantidade), 0) AS quantidade
    FROM item i
    JOIN korva_pcp.familia_composicao_produto f ON f.id_grupo_produto = i.id_grupo_produto
    JOIN korva_pcp.lote_entrada le
      ON le.id_tabela_pcp = i.id_tabela_pcp
     AND le.sequencial_produto = f.sequencial_produto_composicao
)
SELECT round(i.fator * (cd.cabecas + cc.cabecas)
             - (sp.quantidade
                + coalesce((SELECT sg.quantidade FROM saida_grupo sg), 0)
                + scg.quantidade
                + scp.quantidade), 2) AS quantidade_pc_restante
FROM item i
CROSS JOIN cabecas_desossa cd
CROSS JOIN cabecas_carcaca cc
CROSS JOIN saida_produto sp
CROSS JOIN saida_composicao_grupos scg
CROSS JOIN saida_composicao_produtos scp)";

// --- Separation lot -----------------------------------------------------------------------

// Separation settings of the destination of the sales order of the order's item of the
// product; quantidade_produzir in kg.
inline constexpr const char *Q_DestinoOP = R"(SELECT da.id_destino_abate,
       da.sigla,
       da.utiliza_separacao_lote,
       da.qtde_maxima_kg_lote,
       da.formatacao_lote,
       da.tempo_parada_lote,
       da.utiliza_coleta_lote,
       da.coleta_primeira_caixa_lote,
       da.coleta_ultima_caixa_lote,
       da.coleta_aleatoria_caixa_lote,
       da.qtde_caixa_coleta_lote,
       tp.id_familia,
       CASE WHEN it.tipo_unidade_medida = 'P' THEN it.quantidade_produzir
            ELSE it.quantidade_produzir * p.peso_liquido
       END AS quantidade_produzir,
       da.controle_lote_por_op
FROM korva_pcp.item_tabela_pcp it
JOIN korva_pcp.tabela_pcp tp ON tp.id_tabela_pcp = it.id_tabela_pcp
JOIN korva_ven.produto p ON p.sequencial_produto = it.sequencial_produto
JOIN korva_ven.ordem_venda ov ON ov.id_ordem_venda = it.id_ordem_venda
JOIN korva_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate
WHERE it.id_tabela_pcp = CAST(:id_tabela_pcp AS numeric)
  AND it.sequencial_produto = CAST(:sequencial_produto AS numeric)
ORDER BY it.prioridade_producao, it.id_item_tabela_pcp)";

// Stations that record one product on one date share its current lot: each box holds this lock
// from the moment it reads the lot until its transaction ends, so no two boxes choose, fill or
// open the product's lots at once.
inline constexpr const char *Q_BloqueiaLoteProduto =
    R"(SELECT pg_advisory_xact_lock(hashtext('korva_pcp.lote_separacao:produto'),
                             hashtext(CAST(:sequencial_produto AS text) || '/'
                                      || CAST(CAST(:data_producao AS date) AS text))))";

// With :id_lote_separacao 0 the current lot of the product and date (the newest, whatever
// its state); otherwise that lot. With what its labels add up to, whatever their order: the
// samples taken (QTD_AMOSTRAS), their weight, average weight, highest label sequence,
// automatic samples and the creation of the newest label.
inline constexpr const char *Q_LoteSeparacao = R"(SELECT ls.*,
       coalesce(e.qtd_amostras, 0) AS qtd_amostras,
       coalesce(e.total_peso_liquido, 0) AS total_peso_liquido,
       coalesce(e.media_peso_liquido, 0) AS media_peso_liquido,
       coalesce(e.ultima_sequencia, 0) AS ultima_sequencia,
       coalesce(e.total_amostra_automatica, 0) AS total_amostra_automatica,
       e.criacao_ultima_etiqueta
FROM korva_pcp.lote_separacao ls
LEFT JOIN LATERAL (
    SELECT count(*) FILTER (WHERE pe.amostra = 'S') AS qtd_amostras,
           sum(pe.peso_liquido) AS total_peso_liquido,
           round(avg(pe.peso_liquido), 2) AS media_peso_liquido,
           max(pe.sequencia_etiqueta) AS ultima_sequencia,
           sum(pe.amostra_automatica) AS total_amostra_automatica,
           (array_agg(pe.data_criacao ORDER BY pe.sequencia_etiqueta DESC NULLS LAST,
                                               pe.data_criacao DESC))[1] AS criacao_ultima_etiqueta
    FROM korva_pcp.pre_etiqueta pe
    WHERE pe.id_lote_separacao = ls.id_lote_separacao
) e ON true
WHERE ls.id_lote_separacao =
      CASE WHEN CAST(:id_lote_separacao AS numeric) = 0 THEN
               (SELECT max(l.id_lote_separacao)
                FROM korva_pcp.lote_separacao l
                WHERE l.data_lote = CAST(:data_producao AS date)
                  AND l.sequencial_produto = CAST(:sequencial_produto AS numeric))
           ELSE CAST(:id_lote_separacao AS numeric)
      END)";

// The newest labelled pre-label of the newest separation lot of :DATA_PRODUCAO (the lots'
// production date) among the pre-labels selected by :SEQUENCIAL_PRODUTO, :ID_PRE_ETIQUETA and
// :ID_TABELA_PCP (0 = any) whose order item goes to a destination, with that lot's totals over
// the selected pre-labels only. One row, or none. The lots are walked newest first through
// their index, so the cost does not grow with the day.
inline constexpr const char *Q_PreEtiqueta = R"(WITH selecionadas AS NOT MATERIALIZED (
    SELECT pe.*
    FROM korva_pcp.pre_etiqueta pe
    WHERE (CAST(:SEQUENCIAL_PRODUTO AS numeric) = 0
           OR pe.sequencial_produto = CAST(:SEQUENCIAL_PRODUTO AS numeric))
      AND (CAST(:ID_PRE_ETIQUETA AS numeric) = 0
           OR pe.id_pre_etiqueta = CAST(:ID_PRE_ETIQUETA AS numeric))
      AND (CAST(:ID_TABELA_PCP AS numeric) = 0
           OR pe.id_tabela_pcp = CAST(:ID_TABELA_PCP AS numeric))
      AND EXISTS (SELECT
                  FROM korva_pcp.item_tabela_pcp it
                  JOIN korva_ven.ordem_venda ov ON ov.id_ordem_venda = it.id_ordem_venda
                  JOIN korva_pec.destino_abate d ON d.id_destino_abate = ov.id_destino_abate
                  WHERE it.id_tabela_pcp = pe.id_tabela_pcp
                    AND it.sequencial_produto = pe.sequencial_produto)
),
lote AS (
    SELECT ls.id_lote_separacao,
           ls.data_lote,
           ls.sequencia_lote
    FROM korva_pcp.lote_separacao ls
    WHERE ls.data_lote = CAST(:DATA_PRODUCAO AS date)
      AND (CAST(:SEQUENCIAL_PRODUTO AS numeric) = 0
           OR ls.sequencial_produto = CAST(:SEQUENCIAL_PRODUTO AS numeric))
      AND EXISTS (SELECT
                  FROM selecionadas s
                  WHERE s.id_lote_separacao = ls.id_lote_separacao)
    ORDER BY ls.sequencia_lote DESC NULLS LAST, ls.id_lote_separacao DESC
    LIMIT 1
),
doLote AS (
    SELECT s.*
    FROM lote
    JOIN selecionadas s ON s.id_lote_separacao = lote.id_lote_separacao
)
SELECT n.*,
       lote.data_lote,
       lote.sequencia_lote,
       t.total_peso_liquido,
       t.ultima_sequencia,
       t.total_amostra_automatica,
       t.media_peso_liquido,
       CASE WHEN n.amostra = 'S' THEN 'Pesagem Selecionada para Amostra' END
           AS descricao_amostra,
       pkg_lote_separacao.etiqueta_lote(lote.data_lote, p.codigo_produto, lote.sequencia_lote,
                                        da.formatacao_lote) AS etiqueta_lote,
       da.qtde_maxima_kg_lote,
       da.qtde_caixa_coleta_lote,
       p.codigo_produto,
       p.descricao AS descricao_produto,
       to_char(n.data_criacao, 'HH24:MI') AS hora_criacao,
       lpad(p.codigo_produto, 9, '0')
           || lpad(CAST(n.id_pre_etiqueta AS text), 10, '0') AS etiqueta
FROM lote
CROSS JOIN LATERAL (
    SELECT coalesce(sum(s.peso_liquido), 0) AS total_peso_liquido,
           coalesce(max(s.sequencia_etiqueta), 0) AS ultima_sequencia,
           coalesce(sum(s.amostra_automatica), 0) AS total_amostra_automatica,
           coalesce(round(avg(s.peso_liquido), 2), 0) AS media_peso_liquido
    FROM doLote s
) t
CROSS JOIN LATERAL (
    SELECT s.*
    FROM doLote s
    ORDER BY s.sequencia_etiqueta DESC NULLS LAST, s.id_pre_etiqueta DESC
    LIMIT 1
) n
JOIN korva_ven.produto p ON p.sequencial_produto = n.sequencial_produto
JOIN LATERAL (
    SELECT d.formatacao_lote,
           d.qtde_maxima_kg_lote,
           d.qtde_caixa_coleta_lote
    FROM korva_pcp.item_tabela_pcp it
    JOIN korva_ven.ordem_venda ov ON ov.id_ordem_venda = it.id_ordem_venda
    JOIN korva_pec.destino_abate d ON d.id_destino_abate = ov.id_destino_abate
    WHERE it.id_tabela_pcp = n.id_tabela_pcp
      AND it.sequencial_produto = n.sequencial_produto
    ORDER BY it.prioridade_producao, it.id_item_tabela_pcp
    LIMIT 1
) da ON true)";

// The line's orders programmed for the date with an item of the product for the
// destination whose last lot label has not been printed, with the weight still missing.
inline constexpr const char *Q_BuscaOPAtiva = R"(SELECT tp.id_tabela_pcp,
       tp.id_tabela_pcp AS op,
       tp.descricao,
       tp.prioridade,
       tp.data_fechamento,
       tp.usuario_fechamento,
       tp.data_encerramento,
       tp.situacao AS situacao_op,
       it.quantidade_produzir,
       da.programado_op,
       da.qtde_maxima_kg_lote,
       coalesce(pl.peso_liquido, 0) AS peso_liquido,
       da.qtde_maxima_kg_lote - coalesce(pl.peso_liquido, 0) AS restante
FROM korva_pcp.tabela_pcp tp
JOIN korva_pcp.item_tabela_pcp it
  ON it.id_tabela_pcp = tp.id_tabela_pcp
 AND it.sequencial_produto = CAST(:sequencial_produto AS numeric)
JOIN korva_ven.ordem_venda ov
  ON ov.id_ordem_venda = it.id_ordem_venda
 AND ov.id_destino_abate = CAST(:id_destino_abate AS numeric)
JOIN korva_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate
LEFT JOIN LATERAL (
    SELECT sum(pe.peso_liquido) AS peso_liquido
    FROM korva_pcp.pre_etiqueta pe
    WHERE pe.id_tabela_pcp = tp.id_tabela_pcp
      AND pe.sequencial_produto = it.sequencial_produto
      AND pe.id_lote_separacao IS NOT NULL
) pl ON true
WHERE tp.id_linha_producao = CAST(:id_linha_producao AS numeric)
  AND tp.data_programacao >= CAST(:data_producao AS date)
  AND tp.data_programacao < CAST(:data_producao AS date) + 1
  AND NOT EXISTS (SELECT
                  FROM korva_pcp.pre_etiqueta u
                  WHERE u.sequencial_produto = it.sequencial_produto
                    AND u.id_tabela_pcp = tp.id_tabela_pcp
                    AND u.ultima_etiqueta_lote = 1)
ORDER BY tp.prioridade, tp.id_tabela_pcp)";

// A new lot, returned as it was stored. Without an id one is drawn from the lot sequence
// here; without a sequence the table's trigger gives the next one of the date.
inline constexpr const char *Q_InsereLoteSeparacao = R"(INSERT INTO korva_pcp.lote_separacao (
    id_lote_separacao,
    codigo_empresa,
    data_lote,
    sequencial_produto,
    sequencia_lote,
    peso_limite_lote,
    peso_produzido,
    total_amostras,
    situacao)
VALUES (
    coalesce(CAST(:id_lote_separacao AS numeric), nextval('korva_pcp.sq_lote_separacao')),
    :codigo_empresa,
    CAST(CAST(:data_lote AS timestamp) AS date),
    :sequencial_produto,
    :sequencia_lote,
    :peso_limite_lote,
    :peso_produzido,
    :total_amostras,
    'A')
RETURNING *)";

// Closes a lot (no row when :id_lote_separacao names none).
inline constexpr const char *Q_FechaLoteSeparacao = R"(UPDATE korva_pcp.lote_separacao
SET situacao = 'F'
WHERE id_lote_separacao = CAST(:id_lote_separacao AS numeric))";

// Adds a box to a lot. Stations share the lot, so the weight is added to the stored value;
// the lot closes when another average box would not fit.
inline constexpr const char *Q_AtualizaLoteSeparacao = R"(UPDATE korva_pcp.lote_separacao
SET peso_produzido = peso_produzido + CAST(:peso AS numeric),
    situacao = CASE WHEN peso_limite_lote < coalesce(CAST(:total_peso_liquido AS numeric), 0)
                                            + CAST(:peso AS numeric)
                                            + coalesce(CAST(:media_peso_liquido AS numeric), 0)
                    THEN 'F'
                    ELSE 'A'
               END
WHERE id_lote_separacao = CAST(:id_lote_separacao AS numeric))";

inline constexpr const char *Q_AlteraPreEtiqueta = R"(UPDATE korva_pcp.pre_etiqueta
SET peso_liquido = :peso_liquido,
    tara = :tara,
    pecas = :pecas,
    id_lote_separacao = :id_lote_separacao,
    data_criacao = :data_criacao,
    sequencia_etiqueta = :sequencia_etiqueta,
    amostra = :amostra,
    amostra_automatica = :amostra_automatica,
    user_separacao_amostra = :user_separacao_amostra,
    data_separacao_amostra = :data_separacao_amostra,
    ultima_etiqueta_lote = :ultima_etiqueta_lote,
    id_tabela_pcp = :id_tabela_pcp
WHERE id_pre_etiqueta = CAST(:id_pre_etiqueta AS numeric))";

// --- Recording ----------------------------------------------------------------------------

// The box row, its id drawn here when none is given. Recorded now by the login; the slaughter
// date without its time; the real standard weight and the process null when 0.
inline constexpr const char *Q_InsereLoteEntrada = R"(INSERT INTO korva_pcp.lote_entrada (
    id_lote_entrada,
    numero_caixa,
    data_producao,
    sequencial_produto,
    peso,
    tipo_movimento,
    especie_movimento,
    data_validade,
    quantidade,
    tipo_embalagem,
    tara_total,
    estorno,
    segunda_via,
    liberado,
    reprocessamento,
    reimpressao,
    producao,
    codigo_almoxarifado,
    tara_embalagem,
    tara_caixa,
    data_etiqueta,
    usuario_criacao,
    id_idioma,
    data_impressa,
    sexo,
    origem,
    nome_terminal,
    id_tabela_pcp,
    id_item_tabela_pcp,
    id_parametro_lote,
    id_linha_producao,
    codigo_sif,
    utiliza_processo_producao,
    peso_recipiente,
    qtde_vara,
    tara_total_vara,
    id_ordem_venda,
    data_abate,
    peso_padrao_real,
    id_processo)
VALUES (
    coalesce(CAST(:id_lote_entrada AS numeric), nextval('korva_pcp.sq_lote_entrada')),
    :numero_caixa,
    :data_producao,
    :sequencial_produto,
    :peso,
    :tipo_movimento,
    :especie_movimento,
    :data_validade,
    :quantidade,
    '1',
    :tara_total,
    0,
    0,
    0,
    0,
    0,
    1,
    :codigo_almoxarifado,
    :tara_embalagem,
    :tara_caixa,
    localtimestamp,
    session_user,
    :id_idioma,
    :data_impressa,
    :sexo,
    :origem,
    :nome_terminal,
    :id_tabela_pcp,
    :id_item_tabela_pcp,
    :id_parametro_lote,
    :id_linha_producao,
    :codigo_sif,
    0,
    0,
    0,
    0,
    :id_ordem_venda,
    CAST(CAST(:data_abate AS timestamp) AS date),
    nullif(CAST(:peso_padrao_real AS numeric), 0),
    nullif(CAST(:id_processo AS numeric), 0))
RETURNING id_lote_entrada)";

// Concludes the box's order item once what it has produced (its production box rows when it
// counts in units, 'U' or no unit, else their kilograms) reaches what it has to produce (0 when
// not set); the produced figures are kept per item as boxes are written.
inline constexpr const char *Q_ConcluiItem = R"(UPDATE korva_pcp.item_tabela_pcp it
SET situacao = 'C'
FROM korva_ven.produto p
WHERE it.id_item_tabela_pcp = CAST(:id_item_tabela_pcp AS numeric)
  AND p.sequencial_produto = it.sequencial_produto
  AND p.codigo_produto = CAST(:codigo_produto AS text)
  AND coalesce(it.quantidade_produzir, 0)
      <= coalesce((SELECT CASE WHEN coalesce(it.tipo_unidade_medida, 'U') = 'U' THEN ip.caixas
                               ELSE ip.peso
                          END
                   FROM korva_pcp.item_tabela_pcp_produzido ip
                   WHERE ip.id_item_tabela_pcp = it.id_item_tabela_pcp), 0))";

// One automated-production row: a recorded box ("Gerado Lote Entrada") or an error row, its
// id drawn here when none is given. An empty pre-label or order text is stored as null.
inline constexpr const char *Q_InsereProducao_Automatica =
    R"(INSERT INTO korva_pcp.producao_automatica (
    id_producao_automatica,
    id_linha_producao,
    id_pre_etiqueta,
    id_lote_entrada,
    data_producao,
    data_criacao,
    usuario_criacao,
    string_plc,
    mensagem_erro,
    id_tabela_pcp)
VALUES (
    coalesce(CAST(:id_producao_automatica AS numeric),
             nextval('korva_pcp.sq_producao_automatica')),
    :id_linha_producao,
    CAST(nullif(CAST(:id_pre_etiqueta AS text), '') AS numeric),
    :id_lote_entrada,
    :data_producao,
    localtimestamp,
    session_user,
    :string_plc,
    :mensagem_erro,
    CAST(nullif(CAST(:id_tabela_pcp AS text), '') AS numeric))
RETURNING id_producao_automatica)";

// --- Label layout of the box --------------------------------------------------------------

// The order item's layout (its reprocessing layout when :layout_reprocesso is 'S').
inline constexpr const char *Q_Layout_Ordem =
    R"(SELECT CASE WHEN CAST(:layout_reprocesso AS text) = 'S' THEN it.id_layout_exp_reprocesso
            ELSE it.id_layout_exp
       END AS id_layout_exp,
       it.id_idioma,
       it.id_layout_exp_reprocesso,
       CASE WHEN CAST(:layout_reprocesso AS text) = 'S' THEN lr.ativo
            ELSE l.ativo
       END AS ativo
FROM korva_pcp.item_tabela_pcp it
JOIN korva_ven.produto p ON p.sequencial_produto = it.sequencial_produto
LEFT JOIN korva_ven.layout_exp l ON l.id_layout_exp = it.id_layout_exp
LEFT JOIN korva_ven.layout_exp lr ON lr.id_layout_exp = it.id_layout_exp_reprocesso
WHERE it.id_tabela_pcp = CAST(:id_tabela_pcp AS numeric)
  AND p.codigo_produto = CAST(:codigo_produto AS text)
ORDER BY it.prioridade_producao, it.id_item_tabela_pcp)";

// The layout of the product's material.
inline constexpr const char *Q_Layout = R"(SELECT m.id_layout_exp,
       l.id_idioma,
       l.ativo
FROM korva_ven.produto p
JOIN korva_mat.material m ON m.codigo_material = p.codigo_material
LEFT JOIN korva_ven.layout_exp l ON l.id_layout_exp = m.id_layout_exp
WHERE p.codigo_produto = CAST(:CODIGO_PRODUTO AS text))";

} // namespace CycleSql
