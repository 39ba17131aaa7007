SET client_min_messages = warning;

-- Pre-labels, box rows and automated-production rows, with their sequences.

CREATE SEQUENCE IF NOT EXISTS korva_pcp.sq_producao_automatica;
CREATE SEQUENCE IF NOT EXISTS korva_pcp.sq_lote_entrada;
CREATE SEQUENCE IF NOT EXISTS korva_pcp.sq_lote_separacao;
CREATE SEQUENCE IF NOT EXISTS korva_pcp.sq_numero_caixa;

-- A pre-printed pre-label carried by a box, for a product and a line.
CREATE TABLE IF NOT EXISTS korva_pcp.pre_etiqueta (
    id_pre_etiqueta        numeric PRIMARY KEY,   -- 10 digits
    id_alfa                text,                  -- alphanumeric id read by some conveyors
    id_linha_producao      numeric,
    sequencial_produto     numeric,
    id_tabela_pcp          numeric,
    amostra                text    NOT NULL DEFAULT 'N',   -- 'S' selected as sample
    data_coleta_amostra    timestamp,
    amostra_automatica     numeric(1),
    data_separacao_amostra timestamp,
    user_separacao_amostra text,
    peso_liquido           numeric,
    tara                   numeric,
    pecas                  numeric,
    id_lote_separacao      numeric,
    sequencia_etiqueta     numeric,
    ultima_etiqueta_lote   numeric(1),
    data_criacao           timestamp
);
CREATE INDEX IF NOT EXISTS pre_etiqueta_id_alfa_ix ON korva_pcp.pre_etiqueta (id_alfa);
CREATE INDEX IF NOT EXISTS pre_etiqueta_linha_ix ON korva_pcp.pre_etiqueta (id_linha_producao);
CREATE INDEX IF NOT EXISTS pre_etiqueta_lote_separacao_ix
    ON korva_pcp.pre_etiqueta (id_lote_separacao);
CREATE INDEX IF NOT EXISTS pre_etiqueta_produto_criacao_ix
    ON korva_pcp.pre_etiqueta (sequencial_produto, data_criacao);

-- A recorded box.
CREATE TABLE IF NOT EXISTS korva_pcp.lote_entrada (
    id_lote_entrada           numeric PRIMARY KEY,
    numero_caixa              text,
    data_producao             timestamp,
    sequencial_produto        numeric,
    peso                      numeric,     -- net weight
    tipo_movimento            numeric,
    especie_movimento         text,
    data_validade             timestamp,
    quantidade                numeric,     -- pieces
    tipo_embalagem            text,
    tara_total                numeric,
    estorno                   numeric(1) DEFAULT 0,
    segunda_via               numeric(1) DEFAULT 0,
    liberado                  numeric(1) DEFAULT 0,
    reprocessamento           numeric(1) DEFAULT 0,
    reimpressao               numeric(1) DEFAULT 0,
    producao                  numeric(1) DEFAULT 1,
    codigo_almoxarifado       numeric,
    tara_embalagem            numeric,
    tara_caixa                numeric,
    data_etiqueta             timestamp,
    usuario_criacao           text,
    id_idioma                 numeric,
    data_impressa             timestamp,
    sexo                      text,
    origem                    text,
    nome_terminal             text,
    id_tabela_pcp             numeric,
    id_item_tabela_pcp        numeric,
    id_parametro_lote         numeric,
    id_linha_producao         numeric,
    codigo_sif                numeric,
    utiliza_processo_producao numeric(1) DEFAULT 0,
    peso_recipiente           numeric DEFAULT 0,
    qtde_vara                 numeric DEFAULT 0,
    tara_total_vara           numeric DEFAULT 0,
    id_ordem_venda            numeric,
    data_abate                timestamp,
    peso_padrao_real          numeric,
    id_processo               numeric
);
CREATE INDEX IF NOT EXISTS lote_entrada_numero_caixa_ix ON korva_pcp.lote_entrada (numero_caixa);
CREATE INDEX IF NOT EXISTS lote_entrada_item_ix
    ON korva_pcp.lote_entrada (id_item_tabela_pcp, producao);
CREATE INDEX IF NOT EXISTS lote_entrada_ordem_produto_ix
    ON korva_pcp.lote_entrada (id_tabela_pcp, sequencial_produto);

-- One row per box the station handled: recorded ("Gerado Lote Entrada", with its box row) or
-- failed (an "ERROR_nnnn: ..." message). Error rows may name a line, a pre-label or a box row
-- that does not exist (0, or an id drawn before the insert failed), so no foreign keys.
CREATE TABLE IF NOT EXISTS korva_pcp.producao_automatica (
    id_producao_automatica numeric PRIMARY KEY,
    id_linha_producao      numeric,
    id_pre_etiqueta        numeric,
    id_lote_entrada        numeric,
    data_producao          timestamp,
    data_criacao           timestamp DEFAULT localtimestamp,
    usuario_criacao        text,
    string_plc             text,
    mensagem_erro          text,
    id_tabela_pcp          numeric,
    -- the station's inserts leave it out; the day's list shows only automated rows
    origem_automatica      numeric(1) DEFAULT 1
);
CREATE INDEX IF NOT EXISTS producao_automatica_criacao_ix
    ON korva_pcp.producao_automatica (data_criacao);
CREATE INDEX IF NOT EXISTS producao_automatica_linha_criacao_ix
    ON korva_pcp.producao_automatica (id_linha_producao, data_criacao);
CREATE INDEX IF NOT EXISTS producao_automatica_pre_etiqueta_ix
    ON korva_pcp.producao_automatica (id_pre_etiqueta);
