SET client_min_messages = warning;

-- Production orders ("O.P", korva_pcp.tabela_pcp) and their items, with the reference tables
-- the station's order and product queries join: product lines, packaging, product groups,
-- materials, stock movement types, lot parameters, slaughter destinations, sales orders,
-- shifts and the order's hour history.

-- Product lines; origem is the origin code of a product made without an order item
-- ('P' production, 'E', 'M', 'I', 'T': the origins the station derives from a line's process).
CREATE TABLE IF NOT EXISTS korva_ven.linha (
    id_linha  numeric PRIMARY KEY,
    descricao text NOT NULL,
    origem    text
);

-- Packaging. peso is the outer packaging (the box); a packaging with a plastic wrap weighs
-- peso_embalagem_plastica instead of the box on the scale. peso_por_peca is the wrap of each
-- piece (used by korva_ven.peso_bruto_produto).
CREATE TABLE IF NOT EXISTS korva_ven.embalagem (
    id_embalagem               numeric PRIMARY KEY,
    descricao                  text NOT NULL,
    peso                       numeric,
    peso_por_peca              numeric,
    utiliza_embalagem_plastica numeric(1) DEFAULT 0,
    peso_embalagem_plastica    numeric
);

CREATE TABLE IF NOT EXISTS korva_ven.grupo_produto (
    id_grupo_produto numeric PRIMARY KEY,
    descricao        text NOT NULL
);

-- Materials: the stock side of a product (korva_ven.produto.codigo_material); its storeroom
-- and its export label layout.
CREATE TABLE IF NOT EXISTS korva_mat.material (
    codigo_material     numeric PRIMARY KEY,
    descricao           text NOT NULL,
    codigo_almoxarifado numeric,
    id_layout_exp       numeric
);

-- Stock movement types; codigo_especie is the species written with every box row.
CREATE TABLE IF NOT EXISTS korva_mat.tipo_movimentacao (
    codigo_tipo_movimentacao numeric PRIMARY KEY,
    descricao                text NOT NULL,
    codigo_especie           text
);

-- Lot parameters of order items (lot number and lot operation printed on the label).
CREATE TABLE IF NOT EXISTS korva_pcp.parametro_lote (
    id_parametro_lote numeric PRIMARY KEY,
    descricao         text NOT NULL,
    numero_lote       text,
    operacao_lote     text
);

-- Slaughter destinations (markets). A destination with utiliza_separacao_lote = 1 groups the
-- boxes of its orders into separation lots of at most qtde_maxima_kg_lote kg (or, with
-- controle_lote_por_op = 1, the order item's quantity), starts a new lot after
-- tempo_parada_lote days without boxes, and with utiliza_coleta_lote = 1 takes sample boxes
-- from every lot (first, last, and qtde_caixa_coleta_lote spread over the lot).
CREATE TABLE IF NOT EXISTS korva_pec.destino_abate (
    id_destino_abate            numeric PRIMARY KEY,
    descricao                   text NOT NULL,
    sigla                       text,
    mercado_interno             numeric(1) DEFAULT 0,
    tipo_destino                text,          -- 'D' domestic, 'E' export
    utiliza_controle_peca       numeric(1) DEFAULT 0,
    modelo_rastreabilidade      text,          -- 'N', 'S', 'B'
    utiliza_separacao_lote      numeric(1) DEFAULT 0,
    qtde_maxima_kg_lote         numeric,
    formatacao_lote             text,          -- picture of pkg_lote_separacao.etiqueta_lote
    tempo_parada_lote           numeric,       -- days, fractions allowed
    utiliza_coleta_lote         numeric(1) DEFAULT 0,
    coleta_primeira_caixa_lote  numeric(1) DEFAULT 0,
    coleta_ultima_caixa_lote    numeric(1) DEFAULT 0,
    coleta_aleatoria_caixa_lote numeric(1) DEFAULT 0,
    qtde_caixa_coleta_lote      numeric DEFAULT 0,
    controle_lote_por_op        numeric(1) DEFAULT 0,
    programado_op               numeric(1) DEFAULT 0
);

CREATE TABLE IF NOT EXISTS korva_ven.ordem_venda (
    id_ordem_venda   numeric PRIMARY KEY,
    codigo_empresa   numeric NOT NULL REFERENCES korva_fis.empresa,
    id_destino_abate numeric REFERENCES korva_pec.destino_abate,
    cliente          text,
    data_emissao     timestamp
);

-- Work shifts; an order bound to a shift is offered only during it
-- (pkg_linha_producao.visualizaopturno). hora_fim is exclusive; a shift may cross midnight.
CREATE TABLE IF NOT EXISTS korva_pcp.turno (
    id_turno    numeric PRIMARY KEY,
    descricao   text NOT NULL,
    hora_inicio text NOT NULL,   -- 'HH24:MI'
    hora_fim    text NOT NULL    -- 'HH24:MI'
);

-- Production orders of a line. situacao: 'A' open, 'F' closed, 'E' ended. An order without
-- data_programacao is generic (valid any day). operacao 'P' is production; origem is the
-- origin code its boxes carry.
CREATE TABLE IF NOT EXISTS korva_pcp.tabela_pcp (
    id_tabela_pcp      numeric PRIMARY KEY,
    codigo_empresa     numeric NOT NULL REFERENCES korva_fis.empresa,
    id_linha_producao  numeric REFERENCES korva_pcp.linha_producao,
    descricao          text,
    situacao           text NOT NULL DEFAULT 'A',
    prioridade         numeric,
    data_programacao   timestamp,
    operacao           text,
    origem             text,
    id_ordem_venda     numeric REFERENCES korva_ven.ordem_venda,
    id_familia         numeric,
    id_turno           numeric REFERENCES korva_pcp.turno,
    data_criacao       timestamp DEFAULT localtimestamp,
    data_fechamento    timestamp,
    usuario_fechamento text,
    data_encerramento  timestamp
);
CREATE INDEX IF NOT EXISTS tabela_pcp_linha_programacao_ix
    ON korva_pcp.tabela_pcp (id_linha_producao, data_programacao);

-- Items of an order: one product each. situacao: 'A' open, 'P' paused, 'C' concluded (the
-- station concludes an item when its quantity is produced). tipo_unidade_medida: 'U' boxes
-- (also when null), 'P' kilograms. The limits, tares and dates, when set, override the
-- product's.
CREATE TABLE IF NOT EXISTS korva_pcp.item_tabela_pcp (
    id_item_tabela_pcp            numeric PRIMARY KEY,
    id_tabela_pcp                 numeric NOT NULL REFERENCES korva_pcp.tabela_pcp,
    sequencial_produto            numeric NOT NULL REFERENCES korva_ven.produto,
    situacao                      text NOT NULL DEFAULT 'A',
    prioridade_producao           numeric,
    quantidade_produzir           numeric,
    quantidade_produzida          numeric DEFAULT 0,
    percentual_tolerancia         numeric,
    tipo_unidade_medida           text,
    id_processo                   numeric,
    id_idioma                     numeric,
    tara_embalagem                numeric,
    tara_ordem_producao           numeric,
    data_producao                 timestamp,
    data_etiqueta                 timestamp,
    data_abate                    timestamp,
    dias_validade                 numeric,
    limite_minimo_peso            numeric,
    limite_maximo_peso            numeric,
    qtd_minima_pecas              numeric,
    qtd_maxima_pecas              numeric,
    id_parametro_lote             numeric REFERENCES korva_pcp.parametro_lote,
    id_ordem_venda                numeric REFERENCES korva_ven.ordem_venda,
    fator_rastreabilidade_desossa numeric,
    sexo                          text,
    id_layout_exp                 numeric,
    id_layout_exp_reprocesso      numeric,
    lote_abate_etiqueta           numeric(1),
    exige_etiqueta_interna        numeric(1),
    imprime_etiqueta_pallet       numeric(1),
    id_layout_etiqueta_pallet     numeric,
    quantidade_produzida_pallet   numeric,
    unidade_produzida_pallet      text,          -- 'Cx' or 'Kg'
    enderecar_automaticamente     numeric(1),
    id_endereco_almoxarifado      numeric,
    pallet_distinto               numeric(1)
);
CREATE INDEX IF NOT EXISTS item_tabela_pcp_ordem_ix
    ON korva_pcp.item_tabela_pcp (id_tabela_pcp, sequencial_produto);
CREATE INDEX IF NOT EXISTS item_tabela_pcp_produto_ix
    ON korva_pcp.item_tabela_pcp (sequencial_produto);

-- Working hours of an order: one row per run, open (data_fim null) while the order runs.
CREATE TABLE IF NOT EXISTS korva_pcp.historico_horas_tabela_pcp (
    id_historico_horas numeric PRIMARY KEY,
    id_tabela_pcp      numeric NOT NULL REFERENCES korva_pcp.tabela_pcp,
    data_inicio        timestamp NOT NULL,
    data_fim           timestamp
);
CREATE INDEX IF NOT EXISTS historico_horas_tabela_pcp_ordem_ix
    ON korva_pcp.historico_horas_tabela_pcp (id_tabela_pcp);

-- Columns of the products' neighbours the station reads.
ALTER TABLE korva_ven.produto ADD COLUMN IF NOT EXISTS codigo_material numeric;
ALTER TABLE korva_ven.produto ADD COLUMN IF NOT EXISTS id_linha numeric;
ALTER TABLE korva_ven.produto ADD COLUMN IF NOT EXISTS id_embalagem numeric;
ALTER TABLE korva_ven.produto ADD COLUMN IF NOT EXISTS id_grupo_produto numeric;
ALTER TABLE korva_ven.produto ADD COLUMN IF NOT EXISTS embalagem_individual numeric;
ALTER TABLE korva_ven.produto ADD COLUMN IF NOT EXISTS embalagem_coletiva numeric;
ALTER TABLE korva_ven.produto ADD COLUMN IF NOT EXISTS calcula_validade_sobre text;
ALTER TABLE korva_ven.layout_exp ADD COLUMN IF NOT EXISTS id_idioma numeric;
ALTER TABLE korva_pcp.parametros ADD COLUMN IF NOT EXISTS id_tabela_pcp numeric;
ALTER TABLE korva_pcp.parametros ADD COLUMN IF NOT EXISTS utiliza_controle_producao numeric(1);
