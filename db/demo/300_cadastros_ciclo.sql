SET client_min_messages = warning;

-- Reference data of the production cycle: product lines, packaging, product groups,
-- materials, movement types, lot parameters, slaughter destinations, sales orders, shifts;
-- and the demo products' links to them. Upserted, so a reload restores them as written.
BEGIN;

INSERT INTO korva_ven.linha (id_linha, descricao, origem) VALUES
    (1, 'BOVINOS RESFRIADOS', 'P'),
    (2, 'BOVINOS CONGELADOS', 'P')
ON CONFLICT (id_linha) DO UPDATE SET
    (descricao, origem) = (EXCLUDED.descricao, EXCLUDED.origem);

-- 2 has a plastic wrap: on the scale the wrap (0.125 kg) replaces the box (0.5 kg).
INSERT INTO korva_ven.embalagem (id_embalagem, descricao, peso, peso_por_peca,
                                 utiliza_embalagem_plastica, peso_embalagem_plastica) VALUES
    (1, 'CAIXA PAPELÃO 27 KG', 0.8, 0, 0, NULL),
    (2, 'CAIXA PAPELÃO COM FILME PLÁSTICO', 0.5, 0.01, 1, 0.125),
    (3, 'CAIXA PAPELÃO CONGELADOS', 0.6, 0, 0, NULL)
ON CONFLICT (id_embalagem) DO UPDATE SET (
    descricao, peso, peso_por_peca, utiliza_embalagem_plastica, peso_embalagem_plastica)
= (
    EXCLUDED.descricao, EXCLUDED.peso, EXCLUDED.peso_por_peca,
    EXCLUDED.utiliza_embalagem_plastica, EXCLUDED.peso_embalagem_plastica);

INSERT INTO korva_ven.grupo_produto (id_grupo_produto, descricao) VALUES
    (1, 'CORTES DO TRASEIRO'),
    (2, 'CORTES DO DIANTEIRO')
ON CONFLICT (id_grupo_produto) DO UPDATE SET descricao = EXCLUDED.descricao;

INSERT INTO korva_mat.material (codigo_material, descricao, codigo_almoxarifado,
                                id_layout_exp) VALUES
    (1001, 'PICANHA BOVINA RESFRIADA', 10, NULL),
    (1002, 'CONTRA FILÉ BOVINO RESFRIADO', 10, NULL),
    (2001, 'ALCATRA BOVINA CONGELADA', 20, NULL),
    (2002, 'COSTELA BOVINA CONGELADA', 20, NULL)
ON CONFLICT (codigo_material) DO UPDATE SET
    (descricao, codigo_almoxarifado, id_layout_exp) =
    (EXCLUDED.descricao, EXCLUDED.codigo_almoxarifado, EXCLUDED.id_layout_exp);

-- The movement types named by the companies' parameters (producao = 1, ...).
INSERT INTO korva_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao,
                                         codigo_especie) VALUES
    (1, 'PRODUÇÃO', 'PR'),
    (2, 'REPROCESSAMENTO', 'RP'),
    (3, 'RECLASSIFICAÇÃO', 'RC'),
    (4, 'MIÚDOS', 'MI'),
    (5, 'DESOSSA', 'DS')
ON CONFLICT (codigo_tipo_movimentacao) DO UPDATE SET
    (descricao, codigo_especie) = (EXCLUDED.descricao, EXCLUDED.codigo_especie);

INSERT INTO korva_pcp.parametro_lote (id_parametro_lote, descricao, numero_lote,
                                      operacao_lote) VALUES
    (1, 'LOTE DE PRODUÇÃO DIÁRIO', '101', 'P')
ON CONFLICT (id_parametro_lote) DO UPDATE SET
    (descricao, numero_lote, operacao_lote) =
    (EXCLUDED.descricao, EXCLUDED.numero_lote, EXCLUDED.operacao_lote);

-- 1: the domestic market, no separation (the destination of items without a sales order).
-- 2: export with separation lots of 1000 kg and sampling: first and last box of each lot
--    and 3 more spread over it; a lot left idle for 12 hours is closed.
-- 3: export without separation.
INSERT INTO korva_pec.destino_abate (
    id_destino_abate, descricao, sigla, mercado_interno, tipo_destino, utiliza_controle_peca,
    modelo_rastreabilidade, utiliza_separacao_lote, qtde_maxima_kg_lote, formatacao_lote,
    tempo_parada_lote, utiliza_coleta_lote, coleta_primeira_caixa_lote,
    coleta_ultima_caixa_lote, coleta_aleatoria_caixa_lote, qtde_caixa_coleta_lote,
    controle_lote_por_op, programado_op)
VALUES
    (1, 'MERCADO INTERNO', 'MI', 1, 'D', 0,
     'N', 0, NULL, NULL,
     NULL, 0, 0,
     0, 0, 0,
     0, 0),
    (2, 'EXPORTAÇÃO EUA', 'EUA', 0, 'E', 0,
     'S', 1, 1000, 'L{AA}{MM}{DD}-{PRODUTO}-{LOTE}',
     0.5, 1, 1,
     1, 1, 3,
     0, 0),
    (3, 'EXPORTAÇÃO CHINA', 'CHN', 0, 'E', 0,
     'B', 0, NULL, NULL,
     NULL, 0, 0,
     0, 0, 0,
     0, 0)
ON CONFLICT (id_destino_abate) DO UPDATE SET (
    descricao, sigla, mercado_interno, tipo_destino, utiliza_controle_peca,
    modelo_rastreabilidade, utiliza_separacao_lote, qtde_maxima_kg_lote, formatacao_lote,
    tempo_parada_lote, utiliza_coleta_lote, coleta_primeira_caixa_lote,
    coleta_ultima_caixa_lote, coleta_aleatoria_caixa_lote, qtde_caixa_coleta_lote,
    controle_lote_por_op, programado_op)
= (
    EXCLUDED.descricao, EXCLUDED.sigla, EXCLUDED.mercado_interno, EXCLUDED.tipo_destino,
    EXCLUDED.utiliza_controle_peca, EXCLUDED.modelo_rastreabilidade,
    EXCLUDED.utiliza_separacao_lote, EXCLUDED.qtde_maxima_kg_lote, EXCLUDED.formatacao_lote,
    EXCLUDED.tempo_parada_lote, EXCLUDED.utiliza_coleta_lote,
    EXCLUDED.coleta_primeira_caixa_lote, EXCLUDED.coleta_ultima_caixa_lote,
    EXCLUDED.coleta_aleatoria_caixa_lote, EXCLUDED.qtde_caixa_coleta_lote,
    EXCLUDED.controle_lote_por_op, EXCLUDED.programado_op);

INSERT INTO korva_ven.ordem_venda (id_ordem_venda, codigo_empresa, id_destino_abate, cliente,
                                   data_emissao) VALUES
    (1, 1, 3, 'BEIJING MEAT TRADING CO.', current_date - 10),
    (2, 2, 2, 'PRIME BEEF IMPORTS LLC', current_date - 10)
ON CONFLICT (id_ordem_venda) DO UPDATE SET
    (codigo_empresa, id_destino_abate, cliente, data_emissao) =
    (EXCLUDED.codigo_empresa, EXCLUDED.id_destino_abate, EXCLUDED.cliente,
     EXCLUDED.data_emissao);

INSERT INTO korva_pcp.turno (id_turno, descricao, hora_inicio, hora_fim) VALUES
    (1, 'TURNO A', '06:00', '14:20'),
    (2, 'TURNO B', '14:20', '22:40'),
    (3, 'TURNO C', '22:40', '06:00')
ON CONFLICT (id_turno) DO UPDATE SET
    (descricao, hora_inicio, hora_fim) =
    (EXCLUDED.descricao, EXCLUDED.hora_inicio, EXCLUDED.hora_fim);

-- The demo products' line, material, packaging and group.
UPDATE korva_ven.produto p
SET id_linha = v.linha, codigo_material = v.material, id_embalagem = v.embalagem,
    id_grupo_produto = v.grupo
FROM (VALUES
    (1, 1, 1001, 1, 1),
    (2, 1, 1002, 2, 1),
    (3, 2, 2001, 3, 1),
    (4, 2, 2002, 3, 2)
) AS v (produto, linha, material, embalagem, grupo)
WHERE p.sequencial_produto = v.produto;

COMMIT;
