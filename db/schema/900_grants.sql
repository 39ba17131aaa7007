SET client_min_messages = warning;

-- Last file: korva_user gets every table, view and sequence of the plant schemas, whatever
-- file made it (the default privileges of 020 already cover what was made after them).
-- Routines are left to those default privileges, so a routine revoked where it is made
-- stays revoked.
--
-- The station's rights (korva_estacao, held by the login operador): it reads the plant, and
-- writes what a station records: box rows, automated-production rows, separation lots, the
-- pre-label's weighing, the order item's conclusion, the layout's last use and the labels it
-- owes. UPDATE is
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
-- the labels it owes are the station's own rows: it writes each with its box, and clears,
-- fails or sets aside only its own station's through the functions (no DELETE of its own)
REVOKE DELETE, UPDATE ON korva_pcp.etiqueta_devida FROM korva_estacao;
GRANT INSERT ON korva_pcp.etiqueta_devida TO korva_estacao;
REVOKE ALL ON FUNCTION korva_pcp.quita_etiqueta_devida(numeric, text),
    korva_pcp.falha_etiqueta_devida(numeric, text, text),
    korva_pcp.dispensa_etiqueta_devida(numeric, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION korva_pcp.quita_etiqueta_devida(numeric, text),
    korva_pcp.falha_etiqueta_devida(numeric, text, text),
    korva_pcp.dispensa_etiqueta_devida(numeric, text, text),
    korva_pcp.reclama_etiqueta_devida(numeric, text), korva_pcp.solta_etiqueta_devida(numeric),
    korva_pcp.etiqueta_devida_reclamada(numeric), korva_pcp.chave_etiqueta_devida(numeric)
    TO korva_estacao;
GRANT UPDATE (data_utilizacao) ON korva_ven.layout_exp TO korva_estacao;

GRANT USAGE ON SEQUENCE korva_pcp.sq_producao_automatica, korva_pcp.sq_lote_entrada,
    korva_pcp.sq_lote_separacao, korva_pcp.sq_numero_caixa TO korva_estacao;

GRANT EXECUTE ON FUNCTION korva.inicio_sessao(), korva.sessao_habilitada(),
    korva.escrita_de_estacao_recusada(name),
    korva.habilita_papel(text),
    korva_ven.peso_bruto_produto(numeric, numeric, numeric, numeric, numeric)
    TO korva_estacao;
GRANT EXECUTE ON PROCEDURE korva.set_nls_parameters() TO korva_estacao;

-- A station stores the serial port it found for its scale through this procedure only.
GRANT USAGE ON SCHEMA pkg_parametro_balanca_item TO korva_estacao;
GRANT EXECUTE ON PROCEDURE pkg_parametro_balanca_item.setar_porta_serial_balanca(numeric, text)
    TO korva_estacao;

-- The station's writes count only in a session enabled with the role password: a trigger on
-- every plant table it writes refuses an INSERT or UPDATE by a station login whose session
-- is not enabled (insufficient privilege). Reads need no password. korva_user and the
-- loader (the tables' owner) write freely. A trigger rather than row-level security: under
-- row-level security the planner may not use the statistics behind comparisons that are
-- not leakproof (numeric ids, timestamps against dates), and chose day-long scans for the
-- station's queries.
CREATE OR REPLACE FUNCTION korva.exige_sessao_habilitada()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    IF korva.escrita_de_estacao_recusada(current_user) THEN
        RAISE EXCEPTION 'sessão da estação não habilitada: escrita em %.% recusada',
                        TG_TABLE_SCHEMA, TG_TABLE_NAME
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;

-- Dropped and made again in one statement, so no moment passes without them; the
-- row-level policies of earlier versions go.
DO $$
DECLARE
    t text;
    p text;
BEGIN
    FOREACH t IN ARRAY ARRAY['korva_pcp.producao_automatica', 'korva_pcp.lote_entrada',
                             'korva_pcp.lote_separacao', 'korva_pcp.pre_etiqueta',
                             'korva_pcp.item_tabela_pcp', 'korva_ven.layout_exp',
                             'korva_pcp.etiqueta_devida']
    LOOP
        -- t comes from the constant list above
        FOREACH p IN ARRAY ARRAY['plena', 'estacao_leitura', 'estacao_inclusao',
                                 'estacao_alteracao']
        LOOP
            EXECUTE format('DROP POLICY IF EXISTS %I ON %s', p, t);
        END LOOP;
        EXECUTE format('ALTER TABLE %s DISABLE ROW LEVEL SECURITY', t);
        EXECUTE format('DROP TRIGGER IF EXISTS exige_sessao_habilitada ON %s', t);
        EXECUTE format('CREATE TRIGGER exige_sessao_habilitada BEFORE INSERT OR UPDATE ON %s '
                       'FOR EACH ROW EXECUTE FUNCTION korva.exige_sessao_habilitada()', t);
    END LOOP;
END
$$;
