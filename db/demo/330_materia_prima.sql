SET client_min_messages = warning;

-- Raw material of order 101: deboning order 1 on line 1 (process type 'D') with 30 heads
-- weighed today. Item 1011 yields 2 pieces per head, so 60 pieces enter the order; the
-- demo's box rows of 040 took 36 of them (3 boxes of 12). Ids 1 to 999 are the demo's.
BEGIN;

DELETE FROM korva_pec.pesagem_desossa WHERE id_pesagem_desossa BETWEEN 1 AND 999;
DELETE FROM korva_pcp.ordem_producao WHERE id_ordem_producao BETWEEN 1 AND 999;

INSERT INTO korva_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, id_linha_producao,
                                      data_abertura) VALUES
    (1, 101, 1, current_date + time '06:00');

INSERT INTO korva_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, peso,
                                       data_pesagem)
SELECT n, 1, 118 + n % 7, current_date + time '06:10' + n * interval '2 minutes'
FROM generate_series(1, 30) AS n;

COMMIT;
