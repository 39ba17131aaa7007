#pragma once

// Statements of the soak, run as the cluster's administrator on the soak's own database (never
// on the station database). Parameters are bound as text. The lots' checks are the cycle
// benchmark's (BenchSql::Q_Verificacoes).
namespace SoakSql {

// The soak's stations are numbered from 1; station k has its own line (900 + k), a copy of
// the demo's separation line 3 of the k-th kind of $2 (an array text): a "torfresma" line
// listening on the k-th port of $1 (an array text), an "aplipack" line connecting to its
// controller there, a "reader" line weighing each box for 300 ms, or a "plc" line; with no
// error labels; its own open order (9000 + k) and item (90000 + k) of the separation product,
// copies of order 201 and item 2012, with room for every box; and its own peripheral rows
// under the computer name SOAKkk, copies of the demo station's rows (a reader line's serial
// devices and a PLC line's tags are set apart, by Q_LeitorBalancaDaEstacao and Q_PlcDaEstacao).
// The rows are copied whole, so a column added to these tables comes along.
inline constexpr const char *Q_InsereLinhas = R"(INSERT INTO korva_pcp.linha_producao
SELECT (jsonb_populate_record(NULL::korva_pcp.linha_producao,
                              to_jsonb(l) || jsonb_build_object(
                                  'id_linha_producao', 900 + e.k,
                                  'descricao', 'SOAK ' || e.k || ' ' || e.tipo,
                                  'fornecedor_esteira_automat', CASE e.tipo
                                      WHEN 'torfresma' THEN 'Torfresma'
                                      WHEN 'aplipack' THEN 'Aplipack'
                                      WHEN 'plc' THEN 'Asuan'
                                  END,
                                  'host_automatizacao', CASE WHEN e.tipo IN ('torfresma', 'aplipack')
                                      THEN '127.0.0.1' END,
                                  'port_automatizacao', CASE WHEN e.tipo IN ('torfresma', 'aplipack')
                                      THEN e.porta END,
                                  'timeout_pesagem', CASE WHEN e.tipo = 'reader' THEN 300
                                      ELSE l.timeout_pesagem END,
                                  'imprime_etiqueta_erro', 0))).*
FROM korva_pcp.linha_producao l
CROSS JOIN unnest(CAST($1 AS integer[]), CAST($2 AS text[])) WITH ORDINALITY AS e (porta, tipo, k)
WHERE l.id_linha_producao = 3)";

inline constexpr const char *Q_InsereUsuariosLinhas =
    R"(INSERT INTO korva_pcp.usuario_linha_producao (
    usuario,
    id_linha_producao)
SELECT u.usuario,
       900 + e.k
FROM korva_pcp.usuario_linha_producao u
CROSS JOIN generate_series(1, CAST($1 AS integer)) AS e (k)
WHERE u.id_linha_producao = 3)";

inline constexpr const char *Q_InsereOrdens = R"(INSERT INTO korva_pcp.tabela_pcp
SELECT (jsonb_populate_record(NULL::korva_pcp.tabela_pcp,
                              to_jsonb(t) || jsonb_build_object(
                                  'id_tabela_pcp', 9000 + e.k,
                                  'id_linha_producao', 900 + e.k,
                                  'descricao', 'SOAK ' || e.k))).*
FROM korva_pcp.tabela_pcp t
CROSS JOIN generate_series(1, CAST($1 AS integer)) AS e (k)
WHERE t.id_tabela_pcp = 201)";

inline constexpr const char *Q_InsereItens = R"(INSERT INTO korva_pcp.item_tabela_pcp
SELECT (jsonb_populate_record(NULL::korva_pcp.item_tabela_pcp,
                              to_jsonb(i) || jsonb_build_object(
                                  'id_item_tabela_pcp', 90000 + e.k,
                                  'id_tabela_pcp', 9000 + e.k,
                                  'quantidade_produzir', 1e9))).*
FROM korva_pcp.item_tabela_pcp i
CROSS JOIN generate_series(1, CAST($1 AS integer)) AS e (k)
WHERE i.id_item_tabela_pcp = 2012)";

inline constexpr const char *Q_InsereParametrosEstacoes = R"(INSERT INTO korva_pcp.parametro_balanca
SELECT (jsonb_populate_record(NULL::korva_pcp.parametro_balanca,
                              to_jsonb(p) || jsonb_build_object(
                                  'id_parametro_balanca', p.id_parametro_balanca * 1000 + e.k,
                                  'estacao', 'SOAK' || lpad(CAST(e.k AS text), 2, '0')))).*
FROM korva_pcp.parametro_balanca p
CROSS JOIN generate_series(1, CAST($1 AS integer)) AS e (k)
WHERE p.estacao = 'ESTACAO01')";

inline constexpr const char *Q_InsereBalancasEstacoes =
    R"(INSERT INTO korva_pcp.parametro_balanca_item
SELECT (jsonb_populate_record(NULL::korva_pcp.parametro_balanca_item,
                              to_jsonb(b) || jsonb_build_object(
                                  'id_parametro_balanca_item', b.id_parametro_balanca_item * 1000 + e.k,
                                  'id_parametro_balanca', b.id_parametro_balanca * 1000 + e.k))).*
FROM korva_pcp.parametro_balanca_item b
JOIN korva_pcp.parametro_balanca p ON p.id_parametro_balanca = b.id_parametro_balanca
CROSS JOIN generate_series(1, CAST($1 AS integer)) AS e (k)
WHERE p.estacao = 'ESTACAO01')";

// Station $1's reader on the serial device $2 and its scale on $3, in the company of its line
// (that of line 3).
inline constexpr const char *Q_LeitorBalancaDaEstacao = R"(WITH p AS (
    UPDATE korva_pcp.parametro_balanca
    SET porta_leitor = $2
    WHERE estacao = $1
      AND codigo_empresa = 2
    RETURNING id_parametro_balanca
)
UPDATE korva_pcp.parametro_balanca_item i
SET porta = $3
FROM p
WHERE i.id_parametro_balanca = p.id_parametro_balanca
  AND i.comunicacao = 'S')";

// Station $1's PLC at endpoint $2, its tags named "$3.DSR", "$3.DTR" and "$3.Data[i]" in
// namespace 1, in the company of its line.
inline constexpr const char *Q_PlcDaEstacao = R"(UPDATE korva_pcp.parametro_balanca
SET plc_tag_server = $2,
    plc_tag_identificador = 'ns=1;s=' || $3 || '.DTR',
    plc_tag_read_item1 = 'ns=1;s=' || $3 || '.Data',
    plc_tag_write_item1 = 'ns=1;s=' || $3 || '.DSR'
WHERE estacao = $1
  AND codigo_empresa = 2)";

// The pre-labels of $1 (an array text) get the alphanumeric ids at the same places of $2.
inline constexpr const char *Q_AlfasDasPreEtiquetas = R"(UPDATE korva_pcp.pre_etiqueta pe
SET id_alfa = a.alfa
FROM unnest(CAST($1 AS numeric[]), CAST($2 AS text[])) AS a (id, alfa)
WHERE pe.id_pre_etiqueta = a.id)";

// The rows (recorded or refused) of pre-label $1.
inline constexpr const char *Q_LinhasDaPreEtiqueta = R"(SELECT count(*)
FROM korva_pcp.producao_automatica
WHERE id_pre_etiqueta = CAST($1 AS numeric))";

// What the lines without answers presented, the pre-labels of $1 (an array text) with their
// gross grams at the same places of $2 and, at those of $3, whether a fault that hit the box
// may have left it without a row. In one row: boxes without a row that no such fault excuses;
// boxes without a row during such a fault; boxes with two rows or more; boxes recorded with a
// gross weight not their own (the grams of the reading the box was recorded with: the
// product's standard weight may replace the net weight itself); boxes refused (an error row
// and no box).
inline constexpr const char *Q_VerificaApresentadas = R"(WITH apresentadas AS (
    SELECT a.id,
           a.gramas,
           a.pode_faltar
    FROM unnest(CAST($1 AS numeric[]), CAST($2 AS integer[]), CAST($3 AS boolean[]))
        AS a (id, gramas, pode_faltar)
),
caixas AS (
    SELECT a.id,
           a.pode_faltar,
           count(pa.id_producao_automatica) AS linhas,
           count(le.id_lote_entrada) AS caixas,
           count(*) FILTER (WHERE le.id_lote_entrada IS NOT NULL
                              AND substring(pa.string_plc FROM '(\d+)g$') IS DISTINCT FROM
                                  CAST(a.gramas AS text)) AS outro_peso
    FROM apresentadas a
    LEFT JOIN korva_pcp.producao_automatica pa ON pa.id_pre_etiqueta = a.id
    LEFT JOIN korva_pcp.lote_entrada le ON le.id_lote_entrada = pa.id_lote_entrada
    GROUP BY a.id, a.pode_faltar
)
SELECT count(*) FILTER (WHERE linhas = 0 AND NOT pode_faltar) AS sem_linha,
       count(*) FILTER (WHERE linhas = 0 AND pode_faltar) AS sem_linha_na_falha,
       count(*) FILTER (WHERE linhas > 1) AS linhas_repetidas,
       count(*) FILTER (WHERE outro_peso > 0) AS peso_trocado,
       count(*) FILTER (WHERE linhas > 0 AND caixas = 0) AS recusadas
FROM caixas)";

// Of the pre-labels of $1 (an array text), those without a row.
inline constexpr const char *Q_SemLinha = R"(SELECT a.id
FROM unnest(CAST($1 AS numeric[])) AS a (id)
WHERE NOT EXISTS (SELECT
                  FROM korva_pcp.producao_automatica pa
                  WHERE pa.id_pre_etiqueta = a.id)
ORDER BY a.id)";

// What the controllers were told about the pre-labels of $1 (an array text), the answers in
// $2 in the same order ("200", the whole "400: ..." text, "200 + " and what came after the
// "200", "perdida" when the answer never came, or "sem resposta" for a box of a line that
// gives none), against the rows and the labels: $3 holds the
// box number each captured label ends with, $4 the pre-labels whose box was presented again
// because its label was owed. A label is owed while its row of etiqueta_devida is there and
// was not set aside: a box whose label no printer took after its "200" stays owed, so the
// checks of one label per box leave owed boxes apart and check them on their own (no label
// printed for an owed box). In one row:
//   answered "200" without exactly one production row with a box, without exactly one box
//   row, without exactly one label though not owed; boxes recorded (whatever the answer),
//   not owed, without exactly one label; pre-labels with more than one box; answered "400"
//   and recorded; recorded with an error row beside the box; answers lost, and of those the
//   recorded, the refused (an error row and no box) and those that left no row; labels of no
//   box of these pre-labels; labels; labels owed; boxes with more than one label; owed labels
//   whose box has a label; boxes presented again for their owed label that are still owed or
//   have not exactly one label.
//   A box whose answer was lost still has its label: the controller sends its reading again,
//   and the station prints the label it owes when its box's reading comes again.
inline constexpr const char *Q_VerificaRespostas = R"(WITH respostas AS (
    SELECT r.id,
           r.resposta
    FROM unnest(CAST($1 AS numeric[]), CAST($2 AS text[])) AS r (id, resposta)
),
etiquetas AS (
    SELECT e.numero,
           count(*) AS vezes
    FROM unnest(CAST($3 AS text[])) AS e (numero)
    GROUP BY e.numero
),
caixas AS (
    SELECT r.id,
           r.resposta,
           count(pa.id_lote_entrada) AS producoes,
           count(le.id_lote_entrada) AS caixas,
           count(pa.id_producao_automatica) FILTER (WHERE pa.id_lote_entrada IS NULL) AS erros,
           coalesce(sum(et.vezes) FILTER (WHERE le.id_lote_entrada IS NOT NULL), 0) AS etiquetas,
           count(ed.id_lote_entrada) FILTER (WHERE ed.dispensada_em IS NULL) > 0 AS devida,
           r.id = ANY (CAST($4 AS numeric[])) AS reapresentada
    FROM respostas r
    LEFT JOIN korva_pcp.producao_automatica pa ON pa.id_pre_etiqueta = r.id
    LEFT JOIN korva_pcp.lote_entrada le ON le.id_lote_entrada = pa.id_lote_entrada
    LEFT JOIN etiquetas et ON et.numero = le.numero_caixa
    LEFT JOIN korva_pcp.etiqueta_devida ed ON ed.id_lote_entrada = le.id_lote_entrada
    GROUP BY r.id, r.resposta
)
SELECT count(*) FILTER (WHERE resposta LIKE '200%' AND producoes <> 1) AS ok_sem_producao,
       count(*) FILTER (WHERE resposta LIKE '200%' AND caixas <> 1) AS ok_sem_caixa,
       count(*) FILTER (WHERE resposta LIKE '200%' AND NOT devida AND etiquetas <> 1) AS ok_sem_etiqueta,
       count(*) FILTER (WHERE caixas > 0 AND NOT devida AND etiquetas <> caixas) AS gravadas_sem_etiqueta,
       count(*) FILTER (WHERE caixas > 1) AS caixas_repetidas,
       count(*) FILTER (WHERE caixas > 0 AND resposta LIKE '%400:%') AS gravadas_e_recusadas,
       count(*) FILTER (WHERE caixas > 0 AND erros > 0) AS gravadas_com_erro,
       count(*) FILTER (WHERE resposta = 'perdida') AS perdidas,
       count(*) FILTER (WHERE resposta = 'perdida' AND caixas > 0) AS perdidas_gravadas,
       count(*) FILTER (WHERE resposta = 'perdida' AND caixas = 0 AND erros > 0) AS perdidas_recusadas,
       count(*) FILTER (WHERE resposta = 'perdida' AND caixas = 0 AND erros = 0) AS perdidas_sem_linha,
       (SELECT count(*)
        FROM etiquetas e
        WHERE NOT EXISTS (SELECT
                          FROM respostas r
                          JOIN korva_pcp.producao_automatica pa ON pa.id_pre_etiqueta = r.id
                          JOIN korva_pcp.lote_entrada le ON le.id_lote_entrada = pa.id_lote_entrada
                          WHERE le.numero_caixa = e.numero)) AS etiquetas_avulsas,
       (SELECT coalesce(sum(vezes), 0)
        FROM etiquetas) AS etiquetas,
       count(*) FILTER (WHERE devida) AS devidas,
       count(*) FILTER (WHERE caixas > 0 AND etiquetas > caixas) AS etiquetas_repetidas,
       count(*) FILTER (WHERE devida AND etiquetas > 0) AS devidas_com_etiqueta,
       count(*) FILTER (WHERE reapresentada AND (devida OR etiquetas <> 1)) AS reapresentadas_sem_etiqueta
FROM caixas)";

// The box numbers whose label is still owed (not set aside).
inline constexpr const char *Q_NumerosDevidos = R"(SELECT le.numero_caixa
FROM korva_pcp.etiqueta_devida ed
JOIN korva_pcp.lote_entrada le ON le.id_lote_entrada = ed.id_lote_entrada
WHERE ed.dispensada_em IS NULL)";

// When the boxes of the pre-labels of $1 (an array text) were recorded, in milliseconds since
// the epoch, in order: the start of each box's transaction (localtimestamp of its production
// row, in the zone of the server, which is also this session's). A box's transaction lasts
// milliseconds, so the gaps between these moments are the gaps between commits.
inline constexpr const char *Q_MomentosDasCaixas = R"(SELECT CAST(extract(epoch FROM CAST(pa.data_criacao AS timestamptz)) * 1000 AS bigint)
FROM korva_pcp.producao_automatica pa
WHERE pa.id_lote_entrada IS NOT NULL
  AND pa.id_pre_etiqueta = ANY (CAST($1 AS numeric[]))
ORDER BY 1)";

// The boxes of the pre-labels of $1 (an array text) whose label is owed: their pre-labels.
inline constexpr const char *Q_PreEtiquetasDevidas = R"(SELECT pa.id_pre_etiqueta
FROM korva_pcp.etiqueta_devida ed
JOIN korva_pcp.producao_automatica pa ON pa.id_lote_entrada = ed.id_lote_entrada
WHERE ed.dispensada_em IS NULL
  AND pa.id_pre_etiqueta = ANY (CAST($1 AS numeric[]))
ORDER BY pa.id_pre_etiqueta)";

// The labels the stations of $1 (an array text) owe, by the reason the last printer gave.
inline constexpr const char *Q_DevidasPorMotivo = R"(SELECT coalesce(left(motivo, 60), '(none: not printed yet)'),
       count(*)
FROM korva_pcp.etiqueta_devida
WHERE estacao = ANY (CAST($1 AS text[]))
  AND dispensada_em IS NULL
GROUP BY 1
ORDER BY 2 DESC)";

// The labels station $1 owes (not set aside).
inline constexpr const char *Q_DevidasDaEstacao = R"(SELECT count(*)
FROM korva_pcp.etiqueta_devida
WHERE estacao = $1
  AND dispensada_em IS NULL)";

// The newest box whose label station $1 owes or is printing now (0 when none): a label being
// printed is owed from its box's commit until its bytes went to the printer.
inline constexpr const char *Q_UltimaDevida = R"(SELECT coalesce(max(id_lote_entrada), 0)
FROM korva_pcp.etiqueta_devida
WHERE estacao = $1)";

// Whether station $1 is printing the label of a box newer than $2 (a row owed since its box's
// commit, not yet failed).
inline constexpr const char *Q_ImprimindoDepoisDe = R"(SELECT EXISTS (SELECT
              FROM korva_pcp.etiqueta_devida
              WHERE estacao = $1
                AND id_lote_entrada > CAST($2 AS numeric)
                AND dispensada_em IS NULL
                AND motivo IS NULL))";

// A label's use stamp (the UPDATE of its layout's data_utilizacao, made as the label is
// printed) that fails, from Q_CarimboFalha until Q_CarimboVolta. The function lives in the
// soak's own database, where every session may run it.
inline constexpr const char *Q_FuncaoCarimboFalha =
    R"(CREATE OR REPLACE FUNCTION public.soak_carimbo_falha()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    RAISE EXCEPTION 'soak: the label stamp fails';
END
$$)";

inline constexpr const char *Q_CarimboFalha = R"(CREATE TRIGGER soak_carimbo_falha
BEFORE UPDATE ON korva_ven.layout_exp
FOR EACH ROW EXECUTE FUNCTION public.soak_carimbo_falha())";

inline constexpr const char *Q_CarimboVolta =
    R"(DROP TRIGGER IF EXISTS soak_carimbo_falha ON korva_ven.layout_exp)";

} // namespace SoakSql
