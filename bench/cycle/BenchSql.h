#pragma once

// Statements of the cycle benchmark, run as the cluster's administrator on the benchmark's
// own databases (never on the station database). Parameters are bound as text.
namespace BenchSql {

// The lines the benchmark drives, as "Torfresma" lines; the order items it records on, with
// room for every box of the run. $1 lines and $2 items, as array texts ("{1,3}").
inline constexpr const char *Q_PreparaLinhas = R"(WITH linhas AS (
    UPDATE korva_pcp.linha_producao
    SET fornecedor_esteira_automat = 'Torfresma'
    WHERE id_linha_producao = ANY (CAST($1 AS numeric[]))
)
UPDATE korva_pcp.item_tabela_pcp
SET quantidade_produzir = 1e9
WHERE id_item_tabela_pcp = ANY (CAST($2 AS numeric[])))";

// The port a station of line $2 listens on: read when its reading thread opens its link.
inline constexpr const char *Q_PortaLinha = R"(UPDATE korva_pcp.linha_producao
SET port_automatizacao = CAST($1 AS numeric)
WHERE id_linha_producao = CAST($2 AS numeric))";

// $4 fresh pre-labels of line $2 and product $3 (sequential), never weighed: ids above every
// one of the benchmark's range of the line, the 99 million from $1. Returns the first id. The
// demo plant's box source makes them (korva_sim, db/demo/900_simulador.sql), as it makes the
// simulators' pre-labels: the benchmarks' databases are built with the demo plant.
inline constexpr const char *Q_InserePreEtiquetas =
    R"(SELECT korva_sim.novas_pre_etiquetas(CAST($1 AS numeric),
                                       CAST($2 AS numeric),
                                       CAST($3 AS numeric),
                                       CAST($4 AS integer)))";

// The rows a day of a line with separation lots leaves, for order item `item` on date `dia`:
// `linhas` pre-labels from `primeira_etiqueta`, labelled in lots of 50 (about 990 kg, so the
// destination's 1000 kg hold them) of the item's product and that date, five of each lot
// taken as samples (the first, the last and three between: an error row and no box), the
// others recorded (a box row and an automated-production row), spread over the day (today:
// until now). Ids and box numbers are drawn from the sequences the stations use, lot
// sequences follow the date's; the row triggers are skipped and what they keep is written
// once.
inline constexpr const char *Q_FuncaoPreencheDia =
    R"(CREATE FUNCTION pg_temp.preenche_dia(linhas integer, item numeric, dia date,
                                      primeira_etiqueta bigint)
RETURNS void
LANGUAGE plpgsql
AS $$
DECLARE
    lotes integer := (linhas + 49) / 50;
    fim timestamp := least(CAST(dia + 1 AS timestamp), localtimestamp);
    it record;
    lote0 bigint;
    caixa0 bigint;
    producao0 bigint;
    numero0 bigint;
    sequencia0 numeric;
BEGIN
    SELECT i.id_item_tabela_pcp,
           i.id_tabela_pcp,
           i.sequencial_produto,
           i.id_ordem_venda,
           tp.id_linha_producao,
           lp.codigo_empresa,
           lp.codigo_almoxarifado_producao,
           da.qtde_maxima_kg_lote,
           da.coleta_primeira_caixa_lote + da.coleta_ultima_caixa_lote
               + da.qtde_caixa_coleta_lote AS amostras,
           p.codigo_produto
    INTO STRICT it
    FROM korva_pcp.item_tabela_pcp i
    JOIN korva_pcp.tabela_pcp tp ON tp.id_tabela_pcp = i.id_tabela_pcp
    JOIN korva_pcp.linha_producao lp ON lp.id_linha_producao = tp.id_linha_producao
    JOIN korva_ven.produto p ON p.sequencial_produto = i.sequencial_produto
    JOIN korva_ven.ordem_venda ov ON ov.id_ordem_venda = i.id_ordem_venda
    JOIN korva_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate
    WHERE i.id_item_tabela_pcp = item;

    lote0 := nextval('korva_pcp.sq_lote_separacao');
    PERFORM setval('korva_pcp.sq_lote_separacao', lote0 + lotes - 1);
    caixa0 := nextval('korva_pcp.sq_lote_entrada');
    PERFORM setval('korva_pcp.sq_lote_entrada', caixa0 + linhas - 1);
    producao0 := nextval('korva_pcp.sq_producao_automatica');
    PERFORM setval('korva_pcp.sq_producao_automatica', producao0 + linhas - 1);
    numero0 := nextval('korva_pcp.sq_numero_caixa');
    PERFORM setval('korva_pcp.sq_numero_caixa', numero0 + linhas - 1);
    SELECT coalesce(max(ls.sequencia_lote), 0)
    INTO sequencia0
    FROM korva_pcp.lote_separacao ls
    WHERE ls.data_lote = dia;

    -- one row trigger per box would make this minutes (the item's produced figures row is
    -- updated 50,000 times in one transaction); the lots bring their own sequences
    PERFORM set_config('session_replication_role', 'replica', true);

    CREATE TEMP TABLE caixas ON COMMIT DROP AS
    SELECT n,
           (n - 1) / 50 AS lote,
           (n - 1) % 50 + 1 AS sequencia,
           (n - 1) % 50 + 1 IN (1, 13, 25, 38, 50) AS amostra,
           19.5 + n * 7 % 11 * 0.05 AS peso,
           1 + n % 9 AS pecas,
           CAST(dia + (fim - dia) * ((n - 0.5) / linhas) AS timestamp(0)) AS momento
    FROM generate_series(1, linhas) AS n;

    INSERT INTO korva_pcp.lote_separacao (
        id_lote_separacao,
        codigo_empresa,
        data_lote,
        sequencial_produto,
        sequencia_lote,
        peso_limite_lote,
        peso_produzido,
        total_amostras,
        situacao)
    SELECT lote0 + d.lote,
           it.codigo_empresa,
           dia,
           it.sequencial_produto,
           sequencia0 + d.lote + 1,
           it.qtde_maxima_kg_lote,
           sum(d.peso),
           it.amostras,
           'F'
    FROM caixas d
    GROUP BY d.lote;

    INSERT INTO korva_pcp.pre_etiqueta (
        id_pre_etiqueta,
        id_alfa,
        id_linha_producao,
        sequencial_produto,
        id_tabela_pcp,
        amostra,
        amostra_automatica,
        data_separacao_amostra,
        user_separacao_amostra,
        peso_liquido,
        tara,
        pecas,
        id_lote_separacao,
        sequencia_etiqueta,
        ultima_etiqueta_lote,
        data_criacao)
    SELECT primeira_etiqueta + d.n - 1,
           'F' || (primeira_etiqueta + d.n - 1),
           it.id_linha_producao,
           it.sequencial_produto,
           it.id_tabela_pcp,
           CASE WHEN d.amostra THEN 'S' ELSE 'N' END,
           CASE WHEN d.amostra THEN 1 END,
           CASE WHEN d.amostra THEN d.momento END,
           CASE WHEN d.amostra THEN 'operador' END,
           d.peso,
           0.6,
           d.pecas,
           lote0 + d.lote,
           d.sequencia,
           CASE WHEN d.sequencia = 50 THEN 1 ELSE 0 END,
           d.momento
    FROM caixas d;

    INSERT INTO korva_pcp.lote_entrada (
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
        producao,
        codigo_almoxarifado,
        tara_embalagem,
        tara_caixa,
        data_etiqueta,
        usuario_criacao,
        data_impressa,
        origem,
        nome_terminal,
        id_tabela_pcp,
        id_item_tabela_pcp,
        id_linha_producao,
        id_ordem_venda,
        data_abate)
    SELECT caixa0 + d.n - 1,
           lpad(CAST(numero0 + d.n - 1 AS text), 9, '0'),
           dia,
           it.sequencial_produto,
           d.peso,
           1,
           'PR',
           dia + 365,
           d.pecas,
           '1',
           0.6,
           1,
           it.codigo_almoxarifado_producao,
           0,
           0.6,
           d.momento,
           'operador',
           dia,
           'P',
           'ESTACAO01',
           it.id_tabela_pcp,
           it.id_item_tabela_pcp,
           it.id_linha_producao,
           it.id_ordem_venda,
           dia
    FROM caixas d
    WHERE NOT d.amostra;

    INSERT INTO korva_pcp.producao_automatica (
        id_producao_automatica,
        id_linha_producao,
        id_pre_etiqueta,
        id_lote_entrada,
        data_producao,
        data_criacao,
        usuario_criacao,
        string_plc,
        mensagem_erro,
        id_tabela_pcp,
        origem_automatica)
    SELECT producao0 + d.n - 1,
           it.id_linha_producao,
           primeira_etiqueta + d.n - 1,
           CASE WHEN NOT d.amostra THEN caixa0 + d.n - 1 END,
           dia,
           d.momento,
           'operador',
           lpad(it.codigo_produto, 9, '0')
               || lpad(CAST(primeira_etiqueta + d.n - 1 AS text), 10, '0')
               || 'R10' || lpad(CAST(d.pecas AS text), 2, '0') || '%'
               || CAST(round((d.peso + 0.6) * 1000) AS text) || 'g',
           CASE WHEN d.amostra THEN 'ERROR_0020: Caixa selecionada para amostra.'
                ELSE 'Gerado Lote Entrada'
           END,
           it.id_tabela_pcp,
           1
    FROM caixas d;

    INSERT INTO korva_pcp.item_tabela_pcp_produzido AS t (id_item_tabela_pcp, caixas, peso)
    SELECT it.id_item_tabela_pcp,
           count(*),
           sum(d.peso)
    FROM caixas d
    WHERE NOT d.amostra
    ON CONFLICT (id_item_tabela_pcp) DO UPDATE
    SET caixas = t.caixas + EXCLUDED.caixas,
        peso = t.peso + EXCLUDED.peso;

    PERFORM set_config('session_replication_role', 'origin', true);
END
$$)";

// $1 rows of the day $3 days before today for order item $2, from pre-label $4.
inline constexpr const char *Q_PreencheDia = R"(SELECT pg_temp.preenche_dia(CAST($1 AS integer),
                            CAST($2 AS numeric),
                            current_date - CAST($3 AS integer),
                            CAST($4 AS bigint)))";

// What stations recording one product and date at once must never break, over the lots that
// hold the runs' pre-labels (from each of $1 to the same place of $2, array texts), in one row:
//   box numbers used twice in the whole table; the lots; lots whose weight is not the sum of
//   their labels' (samples included); lots more than their heaviest box over their limit,
//   the worst excess, and how many of those took every box past the limit while still
//   missing a sample (the sampling rule allows it); lots, the product's newest aside, with
//   fewer and with more samples than due; a label sequence twice in a lot; a newer lot of a
//   product and date with a sequence not above an older one's.
inline constexpr const char *Q_Verificacoes = R"(WITH lotes AS (
    SELECT DISTINCT pe.id_lote_separacao AS id
    FROM unnest(CAST($1 AS numeric[]), CAST($2 AS numeric[])) AS r (primeira, ultima)
    JOIN korva_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta BETWEEN r.primeira AND r.ultima
    WHERE pe.id_lote_separacao IS NOT NULL
),
etiquetas AS (
    SELECT pe.id_lote_separacao,
           pe.sequencia_etiqueta,
           pe.amostra,
           pe.peso_liquido,
           coalesce(sum(pe.peso_liquido) OVER antes, 0) AS peso_antes,
           count(*) FILTER (WHERE pe.amostra = 'S') OVER antes AS amostras_antes
    FROM lotes l
    JOIN korva_pcp.pre_etiqueta pe ON pe.id_lote_separacao = l.id
    WINDOW antes AS (PARTITION BY pe.id_lote_separacao
                     ORDER BY pe.sequencia_etiqueta
                     ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)
),
por_lote AS (
    SELECT ls.id_lote_separacao,
           ls.peso_produzido,
           ls.peso_limite_lote,
           ls.total_amostras,
           ls.peso_produzido - ls.peso_limite_lote AS excesso,
           ls.id_lote_separacao = (SELECT max(n.id_lote_separacao)
                                   FROM korva_pcp.lote_separacao n
                                   WHERE n.data_lote = ls.data_lote
                                     AND n.sequencial_produto = ls.sequencial_produto) AS mais_novo,
           coalesce(sum(e.peso_liquido), 0) AS peso_etiquetas,
           coalesce(max(e.peso_liquido), 0) AS maior_caixa,
           count(*) FILTER (WHERE e.amostra = 'S') AS amostras,
           count(*) - count(DISTINCT e.sequencia_etiqueta) AS sequencias_repetidas,
           coalesce(bool_and(e.peso_antes + e.peso_liquido <= ls.peso_limite_lote
                             OR e.amostras_antes < ls.total_amostras), true) AS com_motivo
    FROM lotes l
    JOIN korva_pcp.lote_separacao ls ON ls.id_lote_separacao = l.id
    LEFT JOIN etiquetas e ON e.id_lote_separacao = ls.id_lote_separacao
    GROUP BY ls.id_lote_separacao
),
ordem AS (
    SELECT ls.sequencia_lote,
           lag(ls.sequencia_lote) OVER (PARTITION BY ls.data_lote, ls.sequencial_produto
                                        ORDER BY ls.id_lote_separacao) AS anterior
    FROM korva_pcp.lote_separacao ls
    WHERE (ls.data_lote, ls.sequencial_produto) IN (SELECT l.data_lote, l.sequencial_produto
                                                    FROM lotes x
                                                    JOIN korva_pcp.lote_separacao l
                                                      ON l.id_lote_separacao = x.id)
)
SELECT (SELECT count(*)
        FROM (SELECT le.numero_caixa
              FROM korva_pcp.lote_entrada le
              GROUP BY le.numero_caixa
              HAVING count(*) > 1) d) AS numeros_repetidos,
       count(*) AS lotes,
       count(*) FILTER (WHERE peso_produzido <> peso_etiquetas) AS pesos_errados,
       count(*) FILTER (WHERE excesso > maior_caixa) AS acima_do_limite,
       coalesce(max(excesso) FILTER (WHERE excesso > maior_caixa), 0) AS pior_excesso,
       count(*) FILTER (WHERE excesso > maior_caixa AND com_motivo) AS acima_faltando_amostra,
       count(*) FILTER (WHERE NOT mais_novo AND amostras < total_amostras) AS amostras_a_menos,
       count(*) FILTER (WHERE NOT mais_novo AND amostras > total_amostras) AS amostras_a_mais,
       coalesce(sum(sequencias_repetidas), 0) AS sequencias_repetidas,
       (SELECT count(*)
        FROM ordem
        WHERE anterior >= sequencia_lote) AS lotes_fora_de_ordem
FROM por_lote)";

} // namespace BenchSql
