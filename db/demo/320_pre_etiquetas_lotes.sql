SET client_min_messages = warning;

-- Fresh pre-labels for the cycle, and today's separation lot of the export order.
--
-- Pre-labels L000000101 .. L000000140 of lines L = 1, 2, 3, 4, never weighed nor recorded
-- (put back in that state on every load): 101 .. 120 carry the line's first product,
-- 121 .. 140 its second (lines 1, 2 and 4: 1001 and 1002; line 3: 2001 and 2002).
-- Alphanumeric ids 'A' || L || the five-digit number, as the base pre-labels.
--
-- Lot 1: company 2, today, product 2002 (item 2012 of order 201, export to the USA), opened by
-- pre-label 3000000002, which was weighed at 20 kg and taken as the lot's first sample.
-- Lot ids 1 to 999 are the demo's; station lots draw ids from 1000 on.
BEGIN;

INSERT INTO korva_pcp.pre_etiqueta (
    id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp,
    amostra, data_coleta_amostra, amostra_automatica, data_separacao_amostra,
    user_separacao_amostra, peso_liquido, tara, pecas, id_lote_separacao, sequencia_etiqueta,
    ultima_etiqueta_lote, data_criacao)
SELECT l.id::numeric * 1000000000 + n,
       'A' || l.id || lpad(n::text, 5, '0'),
       l.id,
       CASE WHEN n <= 120 THEN l.primeiro_produto ELSE l.segundo_produto END,
       NULL, 'N', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL
FROM (VALUES (1, 1, 2), (2, 1, 2), (3, 3, 4), (4, 1, 2)) AS l (id, primeiro_produto, segundo_produto)
CROSS JOIN generate_series(101, 140) AS n
ON CONFLICT (id_pre_etiqueta) DO UPDATE SET (
    id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp,
    amostra, data_coleta_amostra, amostra_automatica, data_separacao_amostra,
    user_separacao_amostra, peso_liquido, tara, pecas, id_lote_separacao, sequencia_etiqueta,
    ultima_etiqueta_lote, data_criacao)
= (
    EXCLUDED.id_alfa, EXCLUDED.id_linha_producao, EXCLUDED.sequencial_produto,
    EXCLUDED.id_tabela_pcp, EXCLUDED.amostra, EXCLUDED.data_coleta_amostra,
    EXCLUDED.amostra_automatica, EXCLUDED.data_separacao_amostra,
    EXCLUDED.user_separacao_amostra, EXCLUDED.peso_liquido, EXCLUDED.tara, EXCLUDED.pecas,
    EXCLUDED.id_lote_separacao, EXCLUDED.sequencia_etiqueta, EXCLUDED.ultima_etiqueta_lote,
    EXCLUDED.data_criacao);

-- Today's lot replaces the lot of an earlier load (whose date has passed).
DELETE FROM korva_pcp.lote_separacao WHERE id_lote_separacao BETWEEN 1 AND 999;
INSERT INTO korva_pcp.lote_separacao (
    id_lote_separacao, codigo_empresa, data_lote, sequencial_produto, sequencia_lote,
    peso_limite_lote, peso_produzido, total_amostras, situacao)
VALUES
    (1, 2, current_date, 4, 1, 1000, 20, 5, 'A');

UPDATE korva_pcp.pre_etiqueta
SET id_lote_separacao = 1, id_tabela_pcp = 201, ultima_etiqueta_lote = 0
WHERE id_pre_etiqueta = 3000000002;

SELECT setval('korva_pcp.sq_lote_separacao',
              greatest(999, (SELECT last_value FROM korva_pcp.sq_lote_separacao)));

COMMIT;
