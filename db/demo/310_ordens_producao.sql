SET client_min_messages = warning;

-- Open production orders programmed for today (refreshed on every load, items reopened):
--   101 line 1: item 1011 product 1001, domestic market, 500 boxes, 15 to 25 kg, 1 to 20 pieces
--   102 line 1: item 1021 product 1002, sales order 1 (export to China, no separation),
--               2000 kg, 20 to 30 kg, 1 to 20 pieces; packaging with a plastic wrap
--   103 line 1: generic (no date), company 1's default order: items 1031 (1001), 1032 (1002)
--   104 line 2: items 1041 (1001), 1042 (1002), domestic market
--   105 line 4: items 1051 (1001), 1052 (1002), domestic market
--   201 line 3: item 2011 product 2001, 300 boxes, 14 to 22 kg, 1 to 12 pieces, item tares
--               0.3 + 0.2; item 2012 product 2002 (standard weight), sales order 2 (export to
--               the USA with separation lots and sampling), 1000 kg, 1 to 10 pieces
-- The demo's box rows of 040 already name 101/1011, 102/1021 and 201/2011.
BEGIN;

INSERT INTO korva_pcp.tabela_pcp (
    id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao, prioridade,
    data_programacao, operacao, origem, id_ordem_venda, id_familia, id_turno, data_criacao,
    data_fechamento, usuario_fechamento, data_encerramento)
VALUES
    (101, 1, 1, 'DESOSSA PICANHA - MERCADO INTERNO', 'A', 1,
     current_date, 'P', 'P', NULL, 1, NULL, current_date - 1,
     NULL, NULL, NULL),
    (102, 1, 1, 'DESOSSA CONTRA FILÉ - EXPORTAÇÃO CHINA', 'A', 2,
     current_date, 'P', 'P', NULL, 1, NULL, current_date - 1,
     NULL, NULL, NULL),
    (103, 1, 1, 'O.P PADRÃO - LINHA 01', 'A', 9,
     NULL, 'P', 'P', NULL, 1, NULL, current_date - 30,
     NULL, NULL, NULL),
    (104, 1, 2, 'EMBALAGEM - MERCADO INTERNO', 'A', 1,
     current_date, 'P', 'P', NULL, 1, NULL, current_date - 1,
     NULL, NULL, NULL),
    (105, 1, 4, 'EMBALAGEM PLC - MERCADO INTERNO', 'A', 1,
     current_date, 'P', 'P', NULL, 1, NULL, current_date - 1,
     NULL, NULL, NULL),
    (201, 2, 3, 'DESOSSA CONGELADOS', 'A', 1,
     current_date, 'P', 'P', NULL, 2, NULL, current_date - 1,
     NULL, NULL, NULL)
ON CONFLICT (id_tabela_pcp) DO UPDATE SET (
    codigo_empresa, id_linha_producao, descricao, situacao, prioridade,
    data_programacao, operacao, origem, id_ordem_venda, id_familia, id_turno, data_criacao,
    data_fechamento, usuario_fechamento, data_encerramento)
= (
    EXCLUDED.codigo_empresa, EXCLUDED.id_linha_producao, EXCLUDED.descricao,
    EXCLUDED.situacao, EXCLUDED.prioridade, EXCLUDED.data_programacao, EXCLUDED.operacao,
    EXCLUDED.origem, EXCLUDED.id_ordem_venda, EXCLUDED.id_familia, EXCLUDED.id_turno,
    EXCLUDED.data_criacao, EXCLUDED.data_fechamento, EXCLUDED.usuario_fechamento,
    EXCLUDED.data_encerramento);

INSERT INTO korva_pcp.item_tabela_pcp (
    id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao, prioridade_producao,
    quantidade_produzir, quantidade_produzida, percentual_tolerancia, tipo_unidade_medida,
    id_processo, id_idioma, tara_embalagem, tara_ordem_producao, data_producao,
    data_etiqueta, data_abate, dias_validade, limite_minimo_peso, limite_maximo_peso,
    qtd_minima_pecas, qtd_maxima_pecas, id_parametro_lote, id_ordem_venda,
    fator_rastreabilidade_desossa, sexo, lote_abate_etiqueta, exige_etiqueta_interna,
    imprime_etiqueta_pallet, unidade_produzida_pallet)
VALUES
    (1011, 101, 1, 'A', 1,
     500, 0, 5, 'U',
     1, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, 15, 25,
     1, 20, 1, NULL,
     2, 'M', 0, 0,
     0, 'Cx'),
    (1021, 102, 2, 'A', 1,
     2000, 0, 2, 'P',
     1, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, 20, 30,
     1, 20, 1, 1,
     1, 'M', 0, 0,
     0, 'Kg'),
    (1031, 103, 1, 'A', 1,
     100000, 0, 0, 'U',
     1, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, NULL, NULL,
     1, 30, NULL, NULL,
     1, NULL, 0, 0,
     0, 'Cx'),
    (1032, 103, 2, 'A', 2,
     100000, 0, 0, 'U',
     1, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, NULL, NULL,
     1, 30, NULL, NULL,
     1, NULL, 0, 0,
     0, 'Cx'),
    (1041, 104, 1, 'A', 1,
     500, 0, 5, 'U',
     NULL, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, 15, 25,
     1, 20, 1, NULL,
     1, 'M', 0, 0,
     0, 'Cx'),
    (1042, 104, 2, 'A', 2,
     500, 0, 5, 'U',
     NULL, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, 20, 30,
     1, 20, 1, NULL,
     1, 'M', 0, 0,
     0, 'Cx'),
    (1051, 105, 1, 'A', 1,
     500, 0, 5, 'U',
     NULL, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, 15, 25,
     1, 20, 1, NULL,
     1, 'M', 0, 0,
     0, 'Cx'),
    (1052, 105, 2, 'A', 2,
     500, 0, 5, 'U',
     NULL, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, 20, 30,
     1, 20, 1, NULL,
     1, 'M', 0, 0,
     0, 'Cx'),
    (2011, 201, 3, 'A', 1,
     300, 0, 5, 'U',
     NULL, NULL, 0.3, 0.2, NULL,
     NULL, NULL, NULL, 14, 22,
     1, 12, 1, NULL,
     1, 'F', 0, 0,
     0, 'Cx'),
    (2012, 201, 4, 'A', 2,
     1000, 0, 0, 'P',
     NULL, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, NULL, NULL,
     1, 10, 1, 2,
     1, 'M', 0, 0,
     0, 'Kg')
ON CONFLICT (id_item_tabela_pcp) DO UPDATE SET (
    id_tabela_pcp, sequencial_produto, situacao, prioridade_producao,
    quantidade_produzir, quantidade_produzida, percentual_tolerancia, tipo_unidade_medida,
    id_processo, id_idioma, tara_embalagem, tara_ordem_producao, data_producao,
    data_etiqueta, data_abate, dias_validade, limite_minimo_peso, limite_maximo_peso,
    qtd_minima_pecas, qtd_maxima_pecas, id_parametro_lote, id_ordem_venda,
    fator_rastreabilidade_desossa, sexo, lote_abate_etiqueta, exige_etiqueta_interna,
    imprime_etiqueta_pallet, unidade_produzida_pallet)
= (
    EXCLUDED.id_tabela_pcp, EXCLUDED.sequencial_produto, EXCLUDED.situacao,
    EXCLUDED.prioridade_producao, EXCLUDED.quantidade_produzir,
    EXCLUDED.quantidade_produzida, EXCLUDED.percentual_tolerancia,
    EXCLUDED.tipo_unidade_medida, EXCLUDED.id_processo, EXCLUDED.id_idioma,
    EXCLUDED.tara_embalagem, EXCLUDED.tara_ordem_producao, EXCLUDED.data_producao,
    EXCLUDED.data_etiqueta, EXCLUDED.data_abate, EXCLUDED.dias_validade,
    EXCLUDED.limite_minimo_peso, EXCLUDED.limite_maximo_peso, EXCLUDED.qtd_minima_pecas,
    EXCLUDED.qtd_maxima_pecas, EXCLUDED.id_parametro_lote, EXCLUDED.id_ordem_venda,
    EXCLUDED.fator_rastreabilidade_desossa, EXCLUDED.sexo, EXCLUDED.lote_abate_etiqueta,
    EXCLUDED.exige_etiqueta_interna, EXCLUDED.imprime_etiqueta_pallet,
    EXCLUDED.unidade_produzida_pallet);

-- Company 1's default order takes the boxes of products without an order of their own.
UPDATE korva_pcp.parametros SET id_tabela_pcp = 103 WHERE codigo_empresa = 1;

-- Working hours (read only when a company turns utiliza_controle_producao on): 101 and the
-- default order run since 06:00 today; 102 has not started. Ids 1 to 999 are the demo's.
DELETE FROM korva_pcp.historico_horas_tabela_pcp WHERE id_historico_horas BETWEEN 1 AND 999;
INSERT INTO korva_pcp.historico_horas_tabela_pcp (id_historico_horas, id_tabela_pcp,
                                                  data_inicio, data_fim) VALUES
    (1, 101, current_date + time '06:00', NULL),
    (2, 103, current_date - 1 + time '06:00', current_date - 1 + time '15:00'),
    (3, 103, current_date + time '06:00', NULL);

COMMIT;
