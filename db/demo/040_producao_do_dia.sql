SET client_min_messages = warning;

-- A morning of production dated today (and one box of yesterday). Ids 1 to 999 of
-- producao_automatica and lote_entrada belong to the demo: they are deleted and written
-- again on every load, so the rows follow the current date; the sequences are kept above
-- them, so rows the station records survive a reload.
--
-- What the day's list (origem_automatica = 1, created today) shows per line:
--   line 1: 14, 4, 3, 2, 1     (12 is of manual origin, 13 is yesterday's, 8 names
--                               pre-label 0, which does not exist)
--   line 2: 6, 5               (7 has no line: the pre-label was not found)
--   line 3: 11, 10, 9
--   all lines: 14, 11, 10, 9, 7, 6, 5, 4, 3, 2, 1
BEGIN;

DELETE FROM korva_pcp.producao_automatica WHERE id_producao_automatica BETWEEN 1 AND 999;
DELETE FROM korva_pcp.lote_entrada WHERE id_lote_entrada BETWEEN 1 AND 999;

INSERT INTO korva_pcp.lote_entrada (
    id_lote_entrada, numero_caixa, id_linha_producao, sequencial_produto, id_tabela_pcp,
    id_item_tabela_pcp, data_producao, data_etiqueta, data_impressa, data_abate,
    data_validade, peso, tara_total, tara_embalagem, tara_caixa, quantidade,
    tipo_movimento, especie_movimento, tipo_embalagem, codigo_almoxarifado, usuario_criacao,
    id_idioma, origem, nome_terminal, codigo_sif, estorno, segunda_via, liberado,
    reprocessamento, reimpressao, producao, utiliza_processo_producao, peso_recipiente,
    qtde_vara, tara_total_vara)
SELECT b.id, b.numero_caixa, b.linha, b.produto, b.op,
       b.item, b.dia, b.dia + b.hora, b.dia, b.dia,
       b.dia + b.validade, b.peso, b.tara, b.tara - 0.2, 0.2, b.pecas,
       1, 'PR', '1', b.almoxarifado, 'operador',
       14, 'P', 'ESTACAO01', b.sif, 0, 0, 0,
       0, 0, 1, 0, 0,
       0, 0
FROM (VALUES
    (1, '00000001025', 1, 1, 101, 1011, current_date,     time '07:05:13', 60, 19.35, 0.65, 12, 10, 1234),
    (2, '00000002025', 1, 2, 102, 1021, current_date,     time '07:06:40', 60, 24.10, 0.70, 10, 10, 1234),
    (3, '00000003025', 2, 1, 101, 1011, current_date,     time '07:15:01', 60, 19.80, 0.65, 12, 10, 1234),
    (4, '000000004',   3, 3, 201, 2011, current_date,     time '08:02:11', 365, 17.25, 0.60, 8, 20, 4321),
    (5, '00000005025', 1, 2, 102, 1021, current_date,     time '07:40:00', 60, 24.30, 0.70, 10, 10, 1234),
    (6, '00000006025', 1, 1, 101, 1011, current_date - 1, time '16:40:05', 60, 19.60, 0.65, 12, 10, 1234)
) AS b (id, numero_caixa, linha, produto, op, item, dia, hora, validade, peso, tara, pecas,
        almoxarifado, sif);

INSERT INTO korva_pcp.producao_automatica (
    id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada,
    data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp,
    origem_automatica)
SELECT r.id, r.linha, r.pre_etiqueta, r.lote_entrada,
       CASE WHEN r.com_data_producao THEN r.dia END, r.dia + r.hora, 'operador', r.string_plc,
       r.mensagem, r.op,
       r.origem
FROM (VALUES
    (1, 1, 1000000001, 1, true, current_date, time '07:05:13',
     '0000010011000000001R1012%20000g', 'Gerado Lote Entrada', 101, 1),
    (2, 1, 1000000002, 2, true, current_date, time '07:06:40',
     '0000010021000000002R1010%24800g', 'Gerado Lote Entrada', 102, 1),
    (3, 1, 1000000001, NULL, false, current_date, time '07:08:02',
     '0000010011000000001R1012%20100g',
     'ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)', NULL, 1),
    (4, 1, 1000000003, NULL, true, current_date, time '07:10:30',
     '0000010011000000003R1012%12000g', 'ERROR_0008: Peso abaixo do permitido', 101, 1),
    (5, 2, 2000000001, 3, true, current_date, time '07:15:01',
     '0000010012000000001R1012%20450g', 'Gerado Lote Entrada', 101, 1),
    (6, 2, 2000000002, NULL, false, current_date, time '07:17:45',
     '0000010022000000002R1010%24700g',
     'ERROR_0014: Linha de produção não está ativa ou não pertence a linha automática', NULL, 1),
    (7, NULL, NULL, NULL, false, current_date, time '07:20:10',
     '0000010019999999999R1012%20000g',
     'ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)', NULL, 1),
    (8, 1, 0, NULL, false, current_date, time '07:22:30',
     '0000010010000000000R1012%20000g',
     'ERROR_0001: Não leitura de pré-etiqueta na balança', NULL, 1),
    (9, 3, 3000000001, 4, true, current_date, time '08:02:11',
     '0000020013000000001R1008%17850g', 'Gerado Lote Entrada', 201, 1),
    (10, 3, 3000000002, NULL, true, current_date, time '09:12:31',
     '0000020023000000002R1006%20600g', 'ERROR_0020: Caixa selecionada para amostra.', 201, 1),
    (11, 3, NULL, NULL, false, current_date, time '09:20:00',
     '', 'ERROR_0002: Não leitura de peso na balança', NULL, 1),
    (12, 1, 1000000004, 5, true, current_date, time '07:40:00',
     '0000010021000000004R1010%25000g', 'Gerado Lote Entrada', 102, 0),
    (13, 1, 1000000005, 6, true, current_date - 1, time '16:40:05',
     '0000010011000000005R1012%20250g', 'Gerado Lote Entrada', 101, 1),
    (14, 1, 1000000020, NULL, false, current_date, time '07:30:00',
     '0000010021000000020R1010%24900g', 'ERROR_0018: Coleta de amostra não realizada!', NULL, 1)
) AS r (id, linha, pre_etiqueta, lote_entrada, com_data_producao, dia, hora, string_plc,
        mensagem, op, origem);

-- Station rows draw ids above the demo's, and box numbers above the demo boxes'.
SELECT setval('korva_pcp.sq_producao_automatica',
              greatest(999, (SELECT last_value FROM korva_pcp.sq_producao_automatica)));
SELECT setval('korva_pcp.sq_lote_entrada',
              greatest(999, (SELECT last_value FROM korva_pcp.sq_lote_entrada)));
SELECT setval('korva_pcp.sq_numero_caixa',
              greatest(999, (SELECT last_value FROM korva_pcp.sq_numero_caixa)));

COMMIT;
