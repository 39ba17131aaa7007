SET client_min_messages = warning;

-- The line simulators' box source (sim/korvasim/boxes.py): fresh pre-labels of a line, as the
-- upstream boxing station makes them, with what a good box of each weighs; and the
-- benchmarks' and the soak's pre-labels (bench/), made the same way. Demo only: the cluster's
-- superuser runs it; no station login may.
BEGIN;

CREATE SCHEMA IF NOT EXISTS korva_sim;
REVOKE ALL ON SCHEMA korva_sim FROM PUBLIC;

CREATE SEQUENCE IF NOT EXISTS korva_sim.sq_pre_etiqueta;
-- past the pre-labels made here before, should the sequence be new on an old database
SELECT setval('korva_sim.sq_pre_etiqueta',
              greatest((SELECT last_value FROM korva_sim.sq_pre_etiqueta),
                       (SELECT CAST(coalesce(max(pe.id_pre_etiqueta % 1000000000) - 200000000, 1)
                                    AS bigint)
                        FROM korva_pcp.pre_etiqueta pe
                        WHERE pe.id_pre_etiqueta % 1000000000 BETWEEN 200000001 AND 899999999)));

-- Six characters of base 36 (0-9, A-Z) for n.
CREATE OR REPLACE FUNCTION korva_sim.base36(n bigint)
RETURNS text
LANGUAGE sql
IMMUTABLE
AS $$
    SELECT string_agg(substr('0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ',
                             (n / (36::bigint ^ k)::bigint % 36)::integer + 1, 1), ''
                      ORDER BY k DESC)
    FROM generate_series(0, 5) AS k
$$;

-- Pre-labels as the upstream boxing station writes them, never weighed: one of product
-- p_produto (sequential) on line p_linha for each id of p_ids, its alphanumeric id at the
-- same place of p_alfas; p_amostra: already selected as a sample, not collected.
CREATE OR REPLACE FUNCTION korva_sim.grava_pre_etiquetas(p_ids numeric[], p_alfas text[],
                                                       p_linha numeric, p_produto numeric,
                                                       p_amostra boolean)
RETURNS void
LANGUAGE sql
AS $$
    INSERT INTO korva_pcp.pre_etiqueta (
        id_pre_etiqueta,
        id_alfa,
        id_linha_producao,
        sequencial_produto,
        amostra,
        amostra_automatica,
        data_criacao)
    SELECT e.id,
           e.alfa,
           p_linha,
           p_produto,
           CASE WHEN p_amostra THEN 'S' ELSE 'N' END,
           CASE WHEN p_amostra THEN 1 END,
           localtimestamp
    FROM unnest(p_ids, p_alfas) AS e (id, alfa)
$$;

-- p_quantidade fresh pre-labels of line p_linha and product p_produto in a row, for the
-- benchmarks and the soak, which send their boxes themselves: ids above every one of the
-- range of 99 million from p_base. Returns the first id.
CREATE OR REPLACE FUNCTION korva_sim.novas_pre_etiquetas(p_base numeric, p_linha numeric,
                                                       p_produto numeric, p_quantidade integer)
RETURNS numeric
LANGUAGE plpgsql
AS $$
DECLARE
    primeira numeric;
BEGIN
    SELECT greatest(coalesce(max(pe.id_pre_etiqueta), 0), p_base) + 1
    INTO primeira
    FROM korva_pcp.pre_etiqueta pe
    WHERE pe.id_pre_etiqueta BETWEEN p_base AND p_base + 99000000;
    PERFORM korva_sim.grava_pre_etiquetas(
        ARRAY(SELECT primeira + n FROM generate_series(0, p_quantidade - 1) AS n ORDER BY n),
        ARRAY(SELECT 'B' || (primeira + n) FROM generate_series(0, p_quantidade - 1) AS n
              ORDER BY n),
        p_linha, p_produto, false);
    RETURN primeira;
END
$$;

-- The next box of line p_linha: a product of the line's open order items, its piece
-- count and the net-weight limits and tare the station will apply to it (the order the
-- station picks first for the product). With p_grava the pre-label is inserted (p_amostra:
-- already selected as a sample, not collected); without it the ids are of a pre-label that
-- no boxing station made: ids from L200000001 are made here, L900000000 on never are.
CREATE OR REPLACE FUNCTION korva_sim.nova_pre_etiqueta(p_linha numeric, p_grava boolean,
                                                     p_amostra boolean)
RETURNS TABLE (
    id_pre_etiqueta numeric,
    id_alfa text,
    codigo_produto text,
    pecas integer,
    peso_minimo numeric,
    peso_maximo numeric,
    tara numeric)
LANGUAGE plpgsql
AS $$
DECLARE
    n bigint := nextval('korva_sim.sq_pre_etiqueta');
    it record;
BEGIN
    -- the line's products in turn, one that goes into separation lots three times as often,
    -- so that its lot fills and closes within a demo
    WITH o AS (
        SELECT DISTINCT ON (i.sequencial_produto)
               i.*,
               CASE WHEN da.utiliza_separacao_lote = 1 THEN 3 ELSE 1 END AS voltas
        FROM korva_pcp.item_tabela_pcp i
        JOIN korva_pcp.tabela_pcp tp ON tp.id_tabela_pcp = i.id_tabela_pcp
        LEFT JOIN korva_ven.ordem_venda ov ON ov.id_ordem_venda = i.id_ordem_venda
        LEFT JOIN korva_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate
        WHERE tp.id_linha_producao = p_linha
          AND tp.situacao = 'A'
          AND i.situacao = 'A'
        ORDER BY i.sequencial_produto, tp.data_programacao IS NULL, tp.prioridade,
                 i.prioridade_producao
    ),
    turnos AS (
        SELECT o.*, g
        FROM o
        CROSS JOIN generate_series(1, o.voltas) AS g
    )
    SELECT p.sequencial_produto,
           p.codigo_produto,
           p.peso_bruto,
           p.peso_liquido,
           p.permite_peso_padrao,
           p.tipo_peso_padrao,
           p.variacao_peso_padrao_minimo,
           p.variacao_peso_padrao_maximo,
           coalesce(e.utiliza_embalagem_plastica, 0) AS plastica,
           coalesce(e.peso_embalagem_plastica, 0) AS peso_plastica,
           coalesce(CASE WHEN coalesce(t.tara_ordem_producao, 0) <> 0
                         THEN t.tara_ordem_producao
                         ELSE e.peso
                    END, 0) AS peso_embalagem,
           coalesce(t.tara_embalagem, 0) + coalesce(t.tara_ordem_producao, 0) AS tara_prg,
           t.limite_minimo_peso,
           t.limite_maximo_peso,
           greatest(coalesce(t.qtd_minima_pecas, 0), 1) AS pecas_minimo,
           least(greatest(coalesce(t.qtd_maxima_pecas, 0), 1), 99) AS pecas_maximo
    INTO it
    FROM turnos t
    JOIN korva_ven.produto p ON p.sequencial_produto = t.sequencial_produto
    LEFT JOIN korva_ven.embalagem e ON e.id_embalagem = p.id_embalagem
    ORDER BY t.sequencial_produto, t.g
    OFFSET n % greatest((SELECT count(*) FROM turnos), 1)
    LIMIT 1;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'line % has no open order item', p_linha;
    END IF;

    pecas := it.pecas_minimo + (n % (it.pecas_maximo - it.pecas_minimo + 1))::integer;
    codigo_produto := it.codigo_produto;
    IF p_grava THEN
        id_pre_etiqueta := p_linha * 1000000000 + 200000000 + n;
        id_alfa := 'Z' || korva_sim.base36(n);
    ELSE
        id_pre_etiqueta := p_linha * 1000000000 + 900000000 + n % 100000000;
        id_alfa := 'X' || korva_sim.base36(n);
    END IF;

    -- the station's tare: the order's when it has one, else the packed product's, the
    -- plastic wrap replacing the box
    tara := CASE WHEN it.tara_prg > 0 THEN it.tara_prg
                 ELSE korva_ven.peso_bruto_produto(it.sequencial_produto, 0, pecas, 1, 0)
            END
            - CASE WHEN it.plastica = 1 THEN it.peso_embalagem - it.peso_plastica ELSE 0 END;
    IF it.permite_peso_padrao = 1 AND it.tipo_peso_padrao = 'V' THEN
        peso_minimo := it.peso_liquido - coalesce(it.variacao_peso_padrao_minimo, 0);
        peso_maximo := it.peso_liquido + coalesce(it.variacao_peso_padrao_maximo, 0);
    ELSE
        peso_minimo := coalesce(nullif(it.limite_minimo_peso, 0), it.peso_bruto * 0.7);
        peso_maximo := coalesce(nullif(it.limite_maximo_peso, 0), it.peso_bruto * 1.7);
    END IF;

    IF p_grava THEN
        PERFORM korva_sim.grava_pre_etiquetas(ARRAY[nova_pre_etiqueta.id_pre_etiqueta],
                                              ARRAY[nova_pre_etiqueta.id_alfa],
                                              p_linha, it.sequencial_produto, p_amostra);
    END IF;
    RETURN NEXT;
END
$$;

REVOKE ALL ON ALL ROUTINES IN SCHEMA korva_sim FROM PUBLIC;

COMMIT;
