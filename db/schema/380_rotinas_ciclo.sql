SET client_min_messages = warning;

-- Database routines the production cycle calls inside its queries. Each package is a schema
-- of the package's name.
CREATE SCHEMA IF NOT EXISTS pkg_historico_horas_tabela_pcp;
CREATE SCHEMA IF NOT EXISTS pkg_linha_producao;
CREATE SCHEMA IF NOT EXISTS pkg_lote_separacao;

-- State of an order's working hours: 'Iniciada' while a run is open, 'Parada' when every run
-- has ended, 'Não Iniciada' before the first run.
CREATE OR REPLACE FUNCTION pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(
    p_id_tabela_pcp numeric)
RETURNS text
LANGUAGE sql
STABLE
AS $$
    SELECT CASE
               WHEN bool_or(h.data_fim IS NULL) THEN 'Iniciada'
               WHEN count(*) > 0 THEN 'Parada'
               ELSE 'Não Iniciada'
           END
    FROM korva_pcp.historico_horas_tabela_pcp h
    WHERE h.id_tabela_pcp = p_id_tabela_pcp
$$;

-- The same as a code: 'S' running, 'P' paused, 'A' awaiting its first run.
CREATE OR REPLACE FUNCTION pkg_historico_horas_tabela_pcp.situacao_historico(
    p_id_tabela_pcp numeric)
RETURNS text
LANGUAGE sql
STABLE
AS $$
    SELECT CASE
               WHEN bool_or(h.data_fim IS NULL) THEN 'S'
               WHEN count(*) > 0 THEN 'P'
               ELSE 'A'
           END
    FROM korva_pcp.historico_horas_tabela_pcp h
    WHERE h.id_tabela_pcp = p_id_tabela_pcp
$$;

-- Whether an order is offered now: null when the order is bound to no shift (always
-- offered), 1 during its shift, 0 outside it. The line and the kind of view ('I' items) are
-- part of the call; every line and kind follow the order's shift.
CREATE OR REPLACE FUNCTION pkg_linha_producao.visualizaopturno(
    p_id_tabela_pcp     numeric,
    p_id_linha_producao numeric,
    p_tipo              text)
RETURNS numeric
LANGUAGE sql
STABLE
AS $$
    SELECT CASE
               WHEN t.hora_inicio < t.hora_fim THEN
                   CASE WHEN agora.hora >= t.hora_inicio AND agora.hora < t.hora_fim
                        THEN 1 ELSE 0 END
               -- a shift across midnight (or of the whole day when both hours are equal)
               ELSE
                   CASE WHEN agora.hora >= t.hora_inicio OR agora.hora < t.hora_fim
                        THEN 1 ELSE 0 END
           END
    FROM korva_pcp.tabela_pcp tp
    JOIN korva_pcp.turno t ON t.id_turno = tp.id_turno
    CROSS JOIN (SELECT to_char(localtimestamp, 'HH24:MI') AS hora) agora
    WHERE tp.id_tabela_pcp = p_id_tabela_pcp
$$;

-- Gross packaged weight of a product: the net weight, plus the product's packaging for each
-- volume (korva_ven.embalagem.peso), plus the packaging's wrap for each piece
-- (peso_por_peca), plus an extra tare. Nulls count as 0; a product without packaging adds
-- nothing for it. With a net weight of 0 it is the packaging's own weight.
CREATE OR REPLACE FUNCTION korva_ven.peso_bruto_produto(
    p_sequencial_produto  numeric,
    p_peso_liquido        numeric,
    p_quantidade_pecas    numeric,
    p_quantidade_volumes  numeric,
    p_tara                numeric)
RETURNS numeric
LANGUAGE sql
STABLE
AS $$
    SELECT coalesce(p_peso_liquido, 0)
         + coalesce(p_quantidade_volumes, 0) * coalesce(
               (SELECT e.peso
                FROM korva_ven.produto p
                JOIN korva_ven.embalagem e ON e.id_embalagem = p.id_embalagem
                WHERE p.sequencial_produto = p_sequencial_produto), 0)
         + coalesce(p_quantidade_pecas, 0) * coalesce(
               (SELECT e.peso_por_peca
                FROM korva_ven.produto p
                JOIN korva_ven.embalagem e ON e.id_embalagem = p.id_embalagem
                WHERE p.sequencial_produto = p_sequencial_produto), 0)
         + coalesce(p_tara, 0)
$$;

-- Text of a separation lot on its labels, from the destination's picture, where
--   {AAAA} year, {AA} two-digit year, {MM} month, {DD} day of the lot's date,
--   {PRODUTO} the product code, {LOTE} the lot's sequence of its date as at least 3 digits;
-- anything else stands as written. Without a picture: '{DD}{MM}{AAAA}-{LOTE}'.
CREATE OR REPLACE FUNCTION pkg_lote_separacao.etiqueta_lote(
    p_data_lote      timestamp,
    p_codigo_produto text,
    p_sequencia_lote numeric,
    p_formatacao     text)
RETURNS text
LANGUAGE sql
STABLE
AS $$
    SELECT replace(replace(replace(replace(replace(replace(
               coalesce(nullif(p_formatacao, ''), '{DD}{MM}{AAAA}-{LOTE}'),
               '{AAAA}', to_char(p_data_lote, 'YYYY')),
               '{AA}', to_char(p_data_lote, 'YY')),
               '{MM}', to_char(p_data_lote, 'MM')),
               '{DD}', to_char(p_data_lote, 'DD')),
               '{PRODUTO}', coalesce(p_codigo_produto, '')),
               '{LOTE}', lpad(s.lote, greatest(3, length(s.lote)), '0'))
    FROM (SELECT coalesce(trim_scale(p_sequencia_lote)::text, '') AS lote) s
    WHERE p_data_lote IS NOT NULL
$$;

-- Only korva_user runs the routines (the loader's default privileges cover the plant schemas,
-- not these new package schemas).
GRANT USAGE ON SCHEMA pkg_historico_horas_tabela_pcp, pkg_linha_producao, pkg_lote_separacao
    TO korva_user;
REVOKE ALL ON ALL ROUTINES IN SCHEMA
    pkg_historico_horas_tabela_pcp, pkg_linha_producao, pkg_lote_separacao FROM PUBLIC;
GRANT EXECUTE ON ALL ROUTINES IN SCHEMA
    pkg_historico_horas_tabela_pcp, pkg_linha_producao, pkg_lote_separacao TO korva_user;
REVOKE ALL ON FUNCTION korva_ven.peso_bruto_produto(numeric, numeric, numeric, numeric, numeric)
    FROM PUBLIC;
GRANT EXECUTE ON FUNCTION korva_ven.peso_bruto_produto(numeric, numeric, numeric, numeric, numeric)
    TO korva_user;
