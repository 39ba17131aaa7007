SET client_min_messages = warning;

-- Per-session rows. A database session is known by its backend pid and the moment that
-- backend started (a pid alone is reused by later sessions). The rows live in korva_priv,
-- tagged with that key by column defaults; the views in korva show and change only the
-- calling session's rows, so two stations never see each other's rows, even under the
-- same login.

-- The start of the calling backend. pg_stat_activity hides backend_start from a role that
-- is not the session's own login (after SET ROLE korva_user, for instance), so this reads it
-- with the owner's rights.
CREATE OR REPLACE FUNCTION korva.inicio_sessao()
RETURNS timestamptz
LANGUAGE sql
STABLE
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT backend_start FROM pg_catalog.pg_stat_get_activity(pg_catalog.pg_backend_pid())
$$;

-- Host-to-module hand-over of session parameters (name, c_value, n_value).
CREATE TABLE IF NOT EXISTS korva_priv.korva_session (
    sessao_pid    integer     NOT NULL DEFAULT pg_backend_pid(),
    sessao_inicio timestamptz NOT NULL DEFAULT korva.inicio_sessao(),
    name          text,
    c_value       text,
    n_value       numeric
);
CREATE INDEX IF NOT EXISTS korva_session_sessao_ix
    ON korva_priv.korva_session (sessao_pid, sessao_inicio);

CREATE OR REPLACE VIEW korva.korva_session WITH (security_barrier) AS
SELECT name, c_value, n_value
FROM korva_priv.korva_session
WHERE sessao_pid = pg_backend_pid()
  AND sessao_inicio = korva.inicio_sessao();

-- Value lists for IN conditions, filled and emptied under a list key.
CREATE TABLE IF NOT EXISTS korva_priv.clausula_in (
    sessao_pid    integer     NOT NULL DEFAULT pg_backend_pid(),
    sessao_inicio timestamptz NOT NULL DEFAULT korva.inicio_sessao(),
    chave         integer,
    numero        numeric,
    data          timestamp,
    caracter      text
);
CREATE INDEX IF NOT EXISTS clausula_in_sessao_ix
    ON korva_priv.clausula_in (sessao_pid, sessao_inicio, chave);

CREATE OR REPLACE VIEW korva.clausula_in WITH (security_barrier) AS
SELECT chave, numero, data, caracter
FROM korva_priv.clausula_in
WHERE sessao_pid = pg_backend_pid()
  AND sessao_inicio = korva.inicio_sessao();

-- Sessions that proved they know the role password (korva.habilita_papel). The station's
-- writes are allowed only in such a session (the session trigger of 900_grants.sql).
CREATE TABLE IF NOT EXISTS korva_priv.sessao_habilitada (
    sessao_pid    integer     NOT NULL DEFAULT pg_backend_pid(),
    sessao_inicio timestamptz NOT NULL DEFAULT korva.inicio_sessao(),
    PRIMARY KEY (sessao_pid, sessao_inicio)
);

-- Whether the calling session is enabled. Runs for every row a station writes, so it is
-- one look-up on the primary key, with the backend's start read here rather than through
-- korva.inicio_sessao (a second definer call would double its cost).
CREATE OR REPLACE FUNCTION korva.sessao_habilitada()
RETURNS boolean
LANGUAGE sql
STABLE
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT EXISTS (SELECT
                   FROM korva_priv.sessao_habilitada s
                   WHERE s.sessao_pid = pg_backend_pid()
                     AND s.sessao_inicio = (SELECT a.backend_start
                                            FROM pg_stat_get_activity(pg_backend_pid()) a))
$$;

-- Rows left by sessions that have ended, in every per-session table of korva_priv (those
-- with the two key columns). Run whenever a host hands over a new session, so the tables
-- stay the size of the live sessions' rows.
CREATE OR REPLACE FUNCTION korva.limpa_sessoes_encerradas()
RETURNS void
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    t text;
BEGIN
    FOR t IN
        SELECT c.relname
        FROM pg_catalog.pg_class c
        JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE n.nspname = 'korva_priv' AND c.relkind = 'r'
          AND EXISTS (SELECT FROM pg_catalog.pg_attribute a
                      WHERE a.attrelid = c.oid AND a.attname = 'sessao_inicio'
                        AND NOT a.attisdropped)
    LOOP
        -- t is a table name of our own schema, quoted by format
        EXECUTE format(
            'DELETE FROM korva_priv.%I s WHERE NOT EXISTS ('
            'SELECT FROM pg_catalog.pg_stat_get_activity(NULL) a '
            'WHERE a.pid = s.sessao_pid AND a.backend_start = s.sessao_inicio)', t);
    END LOOP;
END
$$;

CREATE OR REPLACE FUNCTION korva_priv.korva_session_inserida()
RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    PERFORM korva.limpa_sessoes_encerradas();
    RETURN NULL;
END
$$;

CREATE OR REPLACE TRIGGER korva_session_limpeza
    AFTER INSERT ON korva_priv.korva_session
    FOR EACH STATEMENT EXECUTE FUNCTION korva_priv.korva_session_inserida();

-- Session formats the module relies on: dates exchanged as ISO text, read day-first.
CREATE OR REPLACE PROCEDURE korva.set_nls_parameters()
LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM set_config('DateStyle', 'ISO, DMY', false);
    PERFORM set_config('IntervalStyle', 'postgres', false);
END
$$;

-- Whether `usuario` is a station's login in a session not enabled with the role password: its
-- writes are refused (the write trigger of 900_grants.sql checks the writer, the station's
-- owed-label functions the session's login). korva_user and the loader are never refused.
CREATE OR REPLACE FUNCTION korva.escrita_de_estacao_recusada(usuario name)
RETURNS boolean
LANGUAGE sql
STABLE
AS $$
    SELECT pg_has_role(usuario, 'korva_estacao', 'MEMBER')
       AND NOT pg_has_role(usuario, 'korva_user', 'MEMBER')
       AND NOT korva.sessao_habilitada()
$$;
