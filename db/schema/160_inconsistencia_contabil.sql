SET client_min_messages = warning;

-- Accounting inconsistencies. Accounting routines record them for the session while they
-- work (registra_inconsistencia), and raise an error whose text holds CTB_ONLINE. The
-- station's error handler then moves them into korva_fis.inconsistencia_contabilizacao
-- (grava_inconsistencia), lists them, and clears both. Both are per session, like
-- korva.korva_session: clearing the list of one station must not clear another's.
--
-- Recording is transactional: what a routine records inside the transaction that it then
-- aborts is lost with it. Record in a statement of its own (as the stations do in autocommit)
-- before raising.

CREATE TABLE IF NOT EXISTS korva_priv.inconsistencia_registrada (
    id_inconsistencia bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    sessao_pid        integer     NOT NULL DEFAULT pg_backend_pid(),
    sessao_inicio     timestamptz NOT NULL DEFAULT korva.inicio_sessao(),
    codigo_empresa    numeric,
    data              timestamp,
    chave             text,
    especie           text,
    documento         text,
    descricao_erro    text
);
CREATE INDEX IF NOT EXISTS inconsistencia_registrada_sessao_ix
    ON korva_priv.inconsistencia_registrada (sessao_pid, sessao_inicio);

CREATE TABLE IF NOT EXISTS korva_priv.inconsistencia_contabilizacao (
    id_inconsistencia bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    sessao_pid        integer     NOT NULL DEFAULT pg_backend_pid(),
    sessao_inicio     timestamptz NOT NULL DEFAULT korva.inicio_sessao(),
    codigo_empresa    numeric,
    data              timestamp,
    chave             text,
    especie           text,
    documento         text,
    descricao_erro    text
);
CREATE INDEX IF NOT EXISTS inconsistencia_contabilizacao_sessao_ix
    ON korva_priv.inconsistencia_contabilizacao (sessao_pid, sessao_inicio);

CREATE OR REPLACE VIEW korva_fis.inconsistencia_contabilizacao WITH (security_barrier) AS
SELECT codigo_empresa, data, chave, especie, documento, descricao_erro
FROM korva_priv.inconsistencia_contabilizacao
WHERE sessao_pid = pg_backend_pid()
  AND sessao_inicio = korva.inicio_sessao();

CREATE OR REPLACE PROCEDURE pkg_inconsistencia_contabil.registra_inconsistencia(
    p_codigo_empresa numeric,
    p_data           timestamp,
    p_chave          text,
    p_especie        text,
    p_documento      text,
    p_descricao_erro text)
LANGUAGE sql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    INSERT INTO korva_priv.inconsistencia_registrada
        (codigo_empresa, data, chave, especie, documento, descricao_erro)
    VALUES (p_codigo_empresa, p_data, p_chave, p_especie, p_documento, p_descricao_erro);
$$;

CREATE OR REPLACE PROCEDURE pkg_inconsistencia_contabil.grava_inconsistencia()
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    WITH movidas AS (
        DELETE FROM korva_priv.inconsistencia_registrada
        WHERE sessao_pid = pg_backend_pid()
          AND sessao_inicio = korva.inicio_sessao()
        RETURNING id_inconsistencia, codigo_empresa, data, chave, especie, documento,
                  descricao_erro
    )
    INSERT INTO korva_priv.inconsistencia_contabilizacao
        (codigo_empresa, data, chave, especie, documento, descricao_erro)
    SELECT codigo_empresa, data, chave, especie, documento, descricao_erro
    FROM movidas
    ORDER BY id_inconsistencia;
END
$$;

CREATE OR REPLACE PROCEDURE pkg_inconsistencia_contabil.zera_inconsistencia()
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    DELETE FROM korva_priv.inconsistencia_registrada
    WHERE sessao_pid = pg_backend_pid()
      AND sessao_inicio = korva.inicio_sessao();
END
$$;
