SET client_min_messages = warning;

-- Last file: korva_user gets every table, view and sequence of the plant schemas, whatever
-- file made it (the default privileges of 020 already cover what was made after them).
-- Routines are left to those default privileges, so a routine revoked where it is made
-- stays revoked.
--
-- The station's rights (korva_estacao, held by the login operador): it reads the plant, and
-- writes what a station records: box rows, automated-production rows, separation lots, the
-- pre-label's weighing, the order item's conclusion and the layout's last use. UPDATE is
-- granted on the columns the station sets and nothing else; no DELETE on any plant table.
-- Its own per-session rows (views over korva_priv) it inserts and deletes freely: they are
-- the session's scratch, the host writes them before the module enables the session, and
-- a session never reaches another's. Sequences: nextval only (no setval).
DO $$
DECLARE
    s text;
BEGIN
    FOREACH s IN ARRAY ARRAY['korva', 'korva_pcp', 'korva_ven', 'korva_mat', 'korva_fis',
                             'korva_pec', 'pkg_korva', 'pkg_erro', 'pkg_layout_exp',
                             'pkg_inconsistencia_contabil']
    LOOP
        -- s comes from the constant list above
        EXECUTE format('GRANT USAGE ON SCHEMA %I TO korva_user, korva_estacao', s);
        EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA %I '
                       'TO korva_user', s);
        EXECUTE format('GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA %I '
                       'TO korva_user', s);
        EXECUTE format('GRANT SELECT ON ALL TABLES IN SCHEMA %I TO korva_estacao', s);
    END LOOP;
    -- the database packages: the station runs their routines
    FOREACH s IN ARRAY ARRAY['pkg_korva', 'pkg_erro', 'pkg_layout_exp',
                             'pkg_inconsistencia_contabil', 'pkg_historico_horas_tabela_pcp',
                             'pkg_linha_producao', 'pkg_lote_separacao']
    LOOP
        EXECUTE format('GRANT USAGE ON SCHEMA %I TO korva_estacao', s);
        EXECUTE format('GRANT EXECUTE ON ALL ROUTINES IN SCHEMA %I TO korva_estacao', s);
    END LOOP;
END
$$;

REVOKE ALL ON SCHEMA korva_priv FROM PUBLIC;
REVOKE ALL ON FUNCTION korva.define_senha_papel(text) FROM PUBLIC, korva_user;

GRANT INSERT, DELETE ON korva.korva_session, korva.clausula_in TO korva_estacao;
GRANT DELETE ON korva_fis.inconsistencia_contabilizacao TO korva_estacao;

GRANT INSERT ON korva_pcp.producao_automatica, korva_pcp.lote_entrada,
    korva_pcp.lote_separacao TO korva_estacao;
GRANT UPDATE (situacao, peso_produzido) ON korva_pcp.lote_separacao TO korva_estacao;
GRANT UPDATE (peso_liquido, tara, pecas, id_lote_separacao, data_criacao, sequencia_etiqueta,
              amostra, amostra_automatica, user_separacao_amostra, data_separacao_amostra,
              ultima_etiqueta_lote, id_tabela_pcp)
    ON korva_pcp.pre_etiqueta TO korva_estacao;
GRANT UPDATE (situacao) ON korva_pcp.item_tabela_pcp TO korva_estacao;
GRANT UPDATE (data_utilizacao) ON korva_ven.layout_exp TO korva_estacao;

GRANT USAGE ON SEQUENCE korva_pcp.sq_producao_automatica, korva_pcp.sq_lote_entrada,
    korva_pcp.sq_lote_separacao, korva_pcp.sq_numero_caixa TO korva_estacao;

GRANT EXECUTE ON FUNCTION korva.inicio_sessao(), korva.sessao_habilitada(),
    korva.habilita_papel(text),
    korva_ven.peso_bruto_produto(numeric, numeric, numeric, numeric, numeric)
    TO korva_estacao;
GRANT EXECUTE ON PROCEDURE korva.set_nls_parameters() TO korva_estacao;

-- A station stores the serial port it found for its scale through this procedure only.
GRANT USAGE ON SCHEMA pkg_parametro_balanca_item TO korva_estacao;
GRANT EXECUTE ON PROCEDURE pkg_parametro_balanca_item.setar_porta_serial_balanca(numeric, text)
    TO korva_estacao;

-- The station's writes count only in a session enabled with the role password: row-level
-- security on every plant table it writes. Reads need no password. korva_user keeps every
-- row; the loader (the tables' owner) is not subject to the policies. An INSERT or UPDATE
-- of a session not enabled fails with "new row violates row-level security policy".
-- Dropped and made again in one statement, so no moment passes without them.
DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['korva_pcp.producao_automatica', 'korva_pcp.lote_entrada',
                             'korva_pcp.lote_separacao', 'korva_pcp.pre_etiqueta',
                             'korva_pcp.item_tabela_pcp', 'korva_ven.layout_exp']
    LOOP
        -- t comes from the constant list above
        EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', t);
        EXECUTE format('DROP POLICY IF EXISTS plena ON %s', t);
        EXECUTE format('DROP POLICY IF EXISTS estacao_leitura ON %s', t);
        EXECUTE format('DROP POLICY IF EXISTS estacao_inclusao ON %s', t);
        EXECUTE format('DROP POLICY IF EXISTS estacao_alteracao ON %s', t);
        EXECUTE format('CREATE POLICY plena ON %s TO korva_user USING (true) WITH CHECK (true)',
                       t);
        EXECUTE format('CREATE POLICY estacao_leitura ON %s FOR SELECT TO korva_estacao '
                       'USING (true)', t);
        EXECUTE format('CREATE POLICY estacao_inclusao ON %s FOR INSERT TO korva_estacao '
                       'WITH CHECK (korva.sessao_habilitada())', t);
        EXECUTE format('CREATE POLICY estacao_alteracao ON %s FOR UPDATE TO korva_estacao '
                       'USING (true) WITH CHECK (korva.sessao_habilitada())', t);
    END LOOP;
END
$$;
