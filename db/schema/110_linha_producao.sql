SET client_min_messages = warning;

-- Production lines, the logins assigned to them, their processes, and company parameters.
CREATE TABLE IF NOT EXISTS korva_pcp.linha_producao (
    id_linha_producao              numeric PRIMARY KEY,
    codigo_empresa                 numeric NOT NULL REFERENCES korva_fis.empresa,
    descricao                      text    NOT NULL,
    ativa                          numeric(1) NOT NULL DEFAULT 1,
    codigo_almoxarifado_producao   numeric,
    fornecedor_esteira_automat     text,   -- 'Asuan', 'Aplipack', 'Torfresma' or null (reader and scale)
    utiliza_esteira_automatizada   numeric(1) NOT NULL DEFAULT 0,
    id_layout_pre_etq_produto      numeric,
    id_layout_pre_etq_quantidade   numeric,
    tipo_processo                  text,   -- 'D', 'E', 'M', 'I', 'T'
    codigo_fabrica                 text,   -- numeric text
    desativar_controle_pc_produz   numeric(1),
    permite_selecionar_op          numeric(1) DEFAULT 0,
    lote_abate_etiqueta_op_destino numeric(1),
    informar_qtde_pecas            numeric(1),
    possui_etapas_producao         numeric(1),
    localiza_op_said_prod_codbarra numeric(1),
    identifica_produto_produzir    numeric(1),
    permite_alt_dt_impres_sd_prd   numeric(1),
    id_layout_etq_entrada_desossa  numeric,
    id_layout_pre_etq_erro         numeric,
    imprime_etiqueta_erro          numeric(1) DEFAULT 0,
    timeout_pesagem                numeric,   -- milliseconds
    host_automatizacao             text,
    port_automatizacao             numeric
);
CREATE INDEX IF NOT EXISTS linha_producao_empresa_ix ON korva_pcp.linha_producao (codigo_empresa);

CREATE TABLE IF NOT EXISTS korva_pcp.usuario_linha_producao (
    usuario           text    NOT NULL,
    id_linha_producao numeric NOT NULL REFERENCES korva_pcp.linha_producao,
    PRIMARY KEY (usuario, id_linha_producao)
);

CREATE TABLE IF NOT EXISTS korva_pcp.processo (
    id_processo         numeric PRIMARY KEY,
    descricao           text    NOT NULL,
    codigo_almoxarifado numeric,
    ativo               numeric(1) NOT NULL DEFAULT 1
);

-- The processes a line runs, in sequence, with how each one weighs its output
-- ('M' manual, 'A' automatic).
CREATE TABLE IF NOT EXISTS korva_pcp.linha_producao_processo (
    id_linha_producao numeric NOT NULL REFERENCES korva_pcp.linha_producao,
    id_processo       numeric NOT NULL REFERENCES korva_pcp.processo,
    sequencia         numeric NOT NULL,
    pesagem_saida     text    NOT NULL DEFAULT 'A',
    PRIMARY KEY (id_linha_producao, id_processo)
);

-- Production parameters of a company.
CREATE TABLE IF NOT EXISTS korva_pcp.parametros (
    codigo_empresa              numeric PRIMARY KEY REFERENCES korva_fis.empresa,
    producao                    numeric,   -- movement type of production
    hora_inicio_dia             text,      -- 'HH24:MI'
    tara_carretilha             numeric,
    tara_gancheira              numeric,
    reprocessamento             numeric,
    reclassificacao             numeric,
    miudos                      numeric,
    desossa                     numeric,
    atualiza_tara_embalagem     numeric(1),
    informar_layout_reprocesso  numeric(1),
    imprime_automatico_producao numeric(1),
    imprime_automatico_desossa  numeric(1),
    imprime_lote_abate_testeira numeric(1),
    utiliza_controle_paradas    numeric(1),
    id_motivo_estorno           numeric,
    id_tabela_pcp               numeric,   -- default production order
    utiliza_controle_producao   numeric(1)
);

-- Box-number picture of a company.
CREATE TABLE IF NOT EXISTS korva_pcp.parametro_numero_etiqueta (
    codigo_empresa       numeric PRIMARY KEY REFERENCES korva_fis.empresa,
    formato_numero_caixa text,
    imprime_empresa      numeric(1)
);

-- Livestock parameters of a company.
CREATE TABLE IF NOT EXISTS korva_pec.parametros (
    codigo_empresa numeric PRIMARY KEY REFERENCES korva_fis.empresa,
    habilitado_ue  numeric(1)
);
