SET client_min_messages = warning;

-- Raw material that entered a production order, as far as the station counts it to limit the
-- pieces it may still record (column QUANTIDADE_PC_RESTANTE of Q_ValidarEtiqueta):
--   deboning: each weighing of korva_pec.pesagem_desossa is one head, entered through a
--             deboning order (korva_pcp.ordem_producao) of the production order on a line
--             of process type 'D';
--   carcasses: each weighing of korva_pec.carcaca_pesagem on a line of process type 'M' is
--             one head, of a slaughter lot whose cattle purchase order was slaughtered on the
--             production order's programming date, with its slaughter record (and its
--             classification result) in korva_pec.registro_abate.
-- Product compositions (korva_pcp.familia_composicao_produto) say which other products use
-- up the same raw material.

CREATE TABLE IF NOT EXISTS korva_pcp.ordem_producao (
    id_ordem_producao numeric PRIMARY KEY,
    id_tabela_pcp     numeric NOT NULL REFERENCES korva_pcp.tabela_pcp,
    id_linha_producao numeric REFERENCES korva_pcp.linha_producao,
    data_abertura     timestamp DEFAULT localtimestamp
);
CREATE INDEX IF NOT EXISTS ordem_producao_tabela_pcp_ix
    ON korva_pcp.ordem_producao (id_tabela_pcp);

CREATE TABLE IF NOT EXISTS korva_pec.pesagem_desossa (
    id_pesagem_desossa numeric PRIMARY KEY,
    id_ordem_producao  numeric NOT NULL REFERENCES korva_pcp.ordem_producao,
    peso               numeric,
    data_pesagem       timestamp DEFAULT localtimestamp
);
CREATE INDEX IF NOT EXISTS pesagem_desossa_ordem_ix
    ON korva_pec.pesagem_desossa (id_ordem_producao);

CREATE TABLE IF NOT EXISTS korva_pec.ordem_compra_gado (
    id_ordem_compra_gado numeric PRIMARY KEY,
    codigo_empresa       numeric NOT NULL REFERENCES korva_fis.empresa,
    data_abate           timestamp
);

CREATE TABLE IF NOT EXISTS korva_pec.lote_abate (
    id_lote_abate        numeric PRIMARY KEY,
    id_ordem_compra_gado numeric NOT NULL REFERENCES korva_pec.ordem_compra_gado,
    descricao            text
);

-- resultado_classificacao: 'EX' fit for export, 'NR' not restricted, anything else unfit.
CREATE TABLE IF NOT EXISTS korva_pec.registro_abate (
    id_registro_abate       numeric PRIMARY KEY,
    id_lote_abate           numeric NOT NULL REFERENCES korva_pec.lote_abate,
    sequencia_abate         numeric,
    resultado_classificacao text
);

CREATE TABLE IF NOT EXISTS korva_pec.carcaca_pesagem (
    id_carcaca_pesagem numeric PRIMARY KEY,
    id_lote_abate      numeric NOT NULL REFERENCES korva_pec.lote_abate,
    id_registro_abate  numeric NOT NULL REFERENCES korva_pec.registro_abate,
    id_linha_producao  numeric REFERENCES korva_pcp.linha_producao,
    peso               numeric,
    data_pesagem       timestamp DEFAULT localtimestamp
);
CREATE INDEX IF NOT EXISTS carcaca_pesagem_lote_ix ON korva_pec.carcaca_pesagem (id_lote_abate);

-- A composition family belongs to a product (sequencial_produto), whose members are product
-- groups (id_grupo_produto_composicao), or to a product group (id_grupo_produto), whose
-- members are products (sequencial_produto_composicao).
CREATE TABLE IF NOT EXISTS korva_pcp.familia_composicao_produto (
    id_familia_composicao_produto numeric PRIMARY KEY,
    sequencial_produto            numeric REFERENCES korva_ven.produto,
    id_grupo_produto              numeric REFERENCES korva_ven.grupo_produto,
    id_grupo_produto_composicao   numeric REFERENCES korva_ven.grupo_produto,
    sequencial_produto_composicao numeric REFERENCES korva_ven.produto,
    CHECK ((sequencial_produto IS NOT NULL AND id_grupo_produto_composicao IS NOT NULL)
        OR (id_grupo_produto IS NOT NULL AND sequencial_produto_composicao IS NOT NULL))
);
