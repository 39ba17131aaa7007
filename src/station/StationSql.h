#pragma once

#include <QString>

// Statements of the station screen, on "Data_Base". The reading thread runs its own
// copies of the same texts.
namespace Sql {

// Lines the user may run and the entry 'TODAS' (all lines), by description: 'TODAS' falls
// among the lines by its name.
inline constexpr char Q_Empresa[] = R"(SELECT 0 AS id_linha_producao,
       1 AS codigo_empresa,
       'TODAS' AS descricao,
       NULL AS codigo_almoxarifado_producao,
       NULL AS fornecedor_esteira_automat,
       1 AS utiliza_esteira_automatizada,
       NULL AS id_layout_pre_etq_produto,
       NULL AS layout_pre_etq_quantidade,
       NULL AS tipo_processo,
       NULL AS codigo_fabrica,
       NULL AS desativar_controle_pc_produz,
       NULL AS permite_selecionar_op,
       NULL AS lote_abate_etiqueta_op_destino,
       NULL AS informar_qtde_pecas,
       NULL AS possui_etapas_producao,
       NULL AS localiza_op_said_prod_codbarra,
       NULL AS identifica_produto_produzir,
       NULL AS permite_alt_dt_impres_sd_prd,
       NULL AS id_layout_etq_entrada_desossa,
       NULL AS id_layout_pre_etq_erro,
       1 AS imprime_etiqueta_erro,
       7000 AS timeout_pesagem,
       NULL AS host_automatizacao,
       NULL AS port_automatizacao
UNION ALL
SELECT lp.id_linha_producao,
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
JOIN korva.empresas_permitidas ep ON ep.codigo_empresa = e.codigo_empresa
JOIN korva_pcp.usuario_linha_producao ulp ON ulp.id_linha_producao = lp.id_linha_producao
WHERE lp.ativa = 1
  AND lp.utiliza_esteira_automatizada = 1
  AND ulp.usuario = TRIM(session_user)
ORDER BY descricao)";

// The day's rows of a line (0: of every line), newest first: the automated rows with
// their pre-label, product and, where recorded, box; then the rows without pre-label.
// At most :limite rows, a page at a time by the row's id (its order key), so the grid holds
// the newest rows of a long day and reads older ones only as the operator scrolls to them:
// mainTable() the newest page, mainTableNovas() rows newer than :desde_id (a refresh after
// a box reads just what is new), mainTableAntigas() the page older than :ate_id. Each is a
// statement of its own, planned for the rows it finds. The page of the day's ids is taken
// before the joins: a day of 50,000 rows is not joined whole for its newest 2,000.
inline constexpr char MainTable[] = R"(SELECT pa.id_producao_automatica,
       CAST(pa.id_pre_etiqueta AS text) AS id_pre_etiqueta,
       pa.id_linha_producao,
       pa.data_criacao,
       pa.mensagem_erro AS mensagem,
       le.data_etiqueta,
       COALESCE(le.id_tabela_pcp, pa.id_tabela_pcp) AS op,
       le.numero_caixa,
       CASE WHEN COALESCE(p.tara_producao, 0) <> 0 THEN p.tara_producao
            ELSE le.tara_total END AS tara,
       le.peso + CASE WHEN COALESCE(p.tara_producao, 0) <> 0 THEN p.tara_producao
                      ELSE le.tara_total END AS peso,
       CASE WHEN le.id_lote_entrada IS NOT NULL THEN le.peso
            ELSE pe.peso_liquido END AS peso_liquido,
       p.codigo_produto,
       p.descricao AS descproduto,
       le.quantidade AS qtd_pecas
FROM (SELECT pa.*
      FROM korva_pcp.producao_automatica pa
      WHERE pa.origem_automatica = 1%1
        AND pa.data_criacao >= CAST(:data_criacao AS date)
        AND pa.data_criacao < CAST(:data_criacao AS date) + 1
        AND (CAST(:id_linha_producao AS numeric) = 0
             OR pa.id_linha_producao = CAST(:id_linha_producao AS numeric))
        AND EXISTS (SELECT 1
                    FROM korva_pcp.pre_etiqueta pe
                    WHERE pe.id_pre_etiqueta = pa.id_pre_etiqueta)
      ORDER BY pa.id_producao_automatica DESC
      LIMIT :limite) pa
JOIN korva_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta = pa.id_pre_etiqueta
LEFT JOIN korva_ven.produto p ON p.sequencial_produto = pe.sequencial_produto
LEFT JOIN korva_pcp.lote_entrada le ON le.id_lote_entrada = pa.id_lote_entrada
UNION ALL
SELECT pa.id_producao_automatica,
       NULL,
       pa.id_linha_producao,
       pa.data_criacao,
       pa.mensagem_erro,
       NULL,
       NULL,
       NULL,
       NULL,
       NULL,
       NULL,
       NULL,
       NULL,
       NULL
FROM korva_pcp.producao_automatica pa
WHERE pa.id_pre_etiqueta IS NULL%1
  AND pa.data_criacao >= CAST(:data_criacao AS date)
  AND pa.data_criacao < CAST(:data_criacao AS date) + 1
  AND (CAST(:id_linha_producao AS numeric) = 0
       OR pa.id_linha_producao = CAST(:id_linha_producao AS numeric))
ORDER BY id_producao_automatica DESC
LIMIT :limite)";

inline QString mainTable()
{
    return QString::fromUtf8(MainTable).arg(QString());
}
inline QString mainTableNovas()
{
    return QString::fromUtf8(MainTable).arg(
        QStringLiteral("\n  AND pa.id_producao_automatica > CAST(:desde_id AS numeric)"));
}
inline QString mainTableAntigas()
{
    return QString::fromUtf8(MainTable).arg(
        QStringLiteral("\n  AND pa.id_producao_automatica < CAST(:ate_id AS numeric)"));
}

// The line's processes whose output is weighed by hand, in sequence; the first is the
// box's process.
inline constexpr char Q_Processo[] = R"(SELECT pr.id_processo,
       pr.descricao,
       pr.codigo_almoxarifado,
       lpp.sequencia,
       lpp.pesagem_saida
FROM korva_pcp.linha_producao_processo lpp
JOIN korva_pcp.processo pr ON pr.id_processo = lpp.id_processo
WHERE lpp.id_linha_producao = :id_linha_producao
  AND lpp.pesagem_saida = 'M'
  AND pr.ativo = 1
ORDER BY lpp.sequencia)";

// Active automated lines of the user that an "Aplipack" controller serves.
inline constexpr char Q_ValidaTodasLinhasAplipack[] = R"(SELECT lp.id_linha_producao,
       lp.codigo_empresa,
       lp.descricao,
       lp.host_automatizacao,
       lp.port_automatizacao
FROM korva_pcp.linha_producao lp
JOIN korva.empresas_permitidas ep ON ep.codigo_empresa = lp.codigo_empresa
JOIN korva_pcp.usuario_linha_producao ulp ON ulp.id_linha_producao = lp.id_linha_producao
WHERE lp.ativa = 1
  AND lp.utiliza_esteira_automatizada = 1
  AND lp.fornecedor_esteira_automat = 'Aplipack'
  AND ulp.usuario = TRIM(session_user)
ORDER BY lp.descricao)";

// Production parameters of a company; hora_transacao is the server's time of the open.
inline constexpr char Q_Parametros[] = R"(SELECT p.codigo_empresa,
       p.producao,
       p.hora_inicio_dia,
       TO_CHAR(LOCALTIMESTAMP, 'HH24:MI') AS hora_transacao,
       p.tara_carretilha,
       p.tara_gancheira,
       p.reprocessamento,
       p.reclassificacao,
       p.miudos,
       p.desossa,
       p.atualiza_tara_embalagem,
       p.informar_layout_reprocesso,
       p.imprime_automatico_producao,
       p.imprime_automatico_desossa,
       COALESCE(pp.habilitado_ue, 0) AS habilitado_ue,
       p.imprime_lote_abate_testeira,
       p.utiliza_controle_paradas,
       p.id_motivo_estorno,
       p.id_tabela_pcp,
       p.utiliza_controle_producao,
       pne.formato_numero_caixa,
       pne.imprime_empresa,
       e.sif
FROM korva_pcp.parametros p
JOIN korva_fis.empresa e ON e.codigo_empresa = p.codigo_empresa
LEFT JOIN korva_pcp.parametro_numero_etiqueta pne ON pne.codigo_empresa = p.codigo_empresa
LEFT JOIN korva_pec.parametros pp ON pp.codigo_empresa = p.codigo_empresa
WHERE p.codigo_empresa = :codigo_empresa)";

// The station's header with its default scale; a header without a default scale item
// still gives its row (the label printer ports are the header's).
inline constexpr char Q_ParametrosProducao[] = R"(SELECT p.id_parametro_balanca,
       p.estacao,
       p.codigo_empresa,
       p.porta_impressora_1,
       p.porta_impressora_2,
       p.usa_spool_impressao_etiqueta,
       p.terminal_sem_porta_serial,
       pbi.id_parametro_balanca_item,
       pbi.comunicacao,
       COALESCE(pbi.porta, p.porta) AS porta,
       pbi.ip,
       pbi.ip_porta
FROM korva_pcp.parametro_balanca p
LEFT JOIN korva_pcp.parametro_balanca_item pbi
       ON pbi.id_parametro_balanca = p.id_parametro_balanca
      AND COALESCE(pbi.padrao, 1) = 1
WHERE p.estacao = :NOME_ESTACAO
  AND p.codigo_empresa = :codigo_empresa
ORDER BY pbi.id_parametro_balanca_item)";

// The tag names of the station's PLC ("Asuan" lines), for the line's company.
inline constexpr char Q_ParametrosPLC[] = R"(SELECT plc_tag_server,
       plc_tag_identificador,
       plc_tag_read_item1,
       plc_tag_write_item1
FROM korva_pcp.parametro_balanca
WHERE codigo_empresa = :codigo_empresa
  AND estacao = :estacao
ORDER BY id_parametro_balanca)";

// The error-code table of the report: a fixed list, no table is read. The codes sort in
// the order the report lists them.
inline constexpr char Q_ListError[] = R"(SELECT codigo AS "CODIGO",
       descricao AS "DESCRICAO",
       label1 AS "LABEL1",
       label2 AS "LABEL2"
FROM (VALUES
      ('ERROR_0001', 'Não leitura de pré-etiqueta na balança',
       'CB1_Balanza = 0000000000000000000000 Peso = 12345g', '0000000000000000000000%12345g'),
      ('ERROR_0002', 'Não leitura de peso na balança',
       'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g', 'CCCCCCCCCSSSSSSSSSSTPP%00000g'),
      ('ERROR_0003', 'Peso fora do range ou diferente com o primário',
       'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g', 'CCCCCCCCCSSSSSSSSSSTPP%12345g'),
      ('ERROR_0004', 'Código não gerado no encaixotamento (Caixa não existe)',
       'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g', 'CCCCCCCCCSSSSSSSSSSTPP%12345g'),
      ('ERROR_0005', 'Código com etiqueta de caixa gerada (Caixa já utilizada)',
       'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g', 'CCCCCCCCCSSSSSSSSSSTPP%12345g'),
      ('ERROR_0006', 'Código sem ordem de produção',
       'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g', 'CCCCCCCCCSSSSSSSSSSTPP'),
      ('ERROR_0007', 'Peso médio não coincide com pesagem',
       'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g', 'CCCCCCCCCSSSSSSSSSSTPP%12345g'),
      ('ERROR_0008', 'Peso abaixo do permitido',
       'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g', 'CCCCCCCCCSSSSSSSSSSTPP%12345g'),
      ('ERROR_0009', 'Peso acima do permitido',
       'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g', 'CCCCCCCCCSSSSSSSSSSTPP%12345g'),
      ('ERROR_0010', 'ERROR_0010: Não leitura de quantidade de peças',
       'CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g', 'CCCCCCCCCSSSSSSSSSST00%12345g'),
      ('ERROR_0011', 'Quantidade de peças abaixo do permitido',
       '', ''),
      ('ERROR_0012', 'Quantidade de peças acima do permitido',
       '', ''),
      ('ERROR_0013', 'Quantidade de OP acima do permitido',
       '', ''),
      ('ERROR_0014', 'Linha de produção não está ativa ou não pertence a linha automática',
       '', ''),
      ('ERROR_0015', 'Utilização de peso padrão fora do limite mínimo e máximo permitidos',
       '', ''),
      ('ERROR_0016', 'Item já concluído!',
       '', ''),
      ('ERROR_0017', 'Quantidade de peça informada ultrapassou a quantidade restante possível em relação a matéria prima que entrou na produção!',
       '', ''),
      ('ERROR_0018', 'Coleta de amostra não realizada!',
       '', ''),
      ('ERROR_0019', 'Layout de etiqueta com diferença no tamanho de caracteres permitidos.',
       '', ''),
      ('ERROR_0020', 'Caixa selecionada para Coleta de Amostra.',
       '', ''),
      ('ERROR_0021', 'O.P já atingiu a quantidade de peso programada para este produto.',
       '', ''),
      ('ERROR_0022', 'Falta pesar o restante da O.P',
       '', ''),
      ('ERROR_9992', 'Erro na impressão da etiqueta testeira',
       '', ''),
      ('ERROR_9993', 'Erro ao montar estrutura de leitura: Quantidade de tag''s divergente',
       '', ''),
      ('ERROR_9994', 'Erro ao buscar nomes da tag''s na tabela de parâmetros',
       '', ''),
      ('ERROR_9995', 'Tag referente ao servidor divergente ou não parametrizada',
       '', ''),
      ('ERROR_9996', 'Tag referente ao identificador de leitura divergente ou não parametrizada',
       '', ''),
      ('ERROR_9997', 'Tag referente aos dados da balança divergente ou não parametrizada',
       '', ''),
      ('ERROR_9998', 'Tag referente a confirmação de leitura divergente ou não parametrizada',
       '', ''),
      ('ERROR_9999', 'Erro geral',
       '', '')
) AS erro (codigo, descricao, label1, label2)
ORDER BY codigo)";

} // namespace Sql
