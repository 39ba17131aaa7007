SET client_min_messages = warning;

-- A recorded box's label that no printer has taken yet. The station writes the label request
-- in the box's own transaction and deletes it the moment a printer takes the label; a station
-- killed in between, or a print that failed, leaves the row, and the label is printed when its
-- box is presented again or by the operator.
CREATE TABLE IF NOT EXISTS korva_pcp.etiqueta_devida (
    id_lote_entrada numeric PRIMARY KEY
        REFERENCES korva_pcp.lote_entrada ON DELETE CASCADE,
    estacao         text NOT NULL,
    numero_caixa    text,
    pedido          bytea NOT NULL, -- the label request, as the station wrote it
    data_criacao    timestamp DEFAULT localtimestamp
);
CREATE INDEX IF NOT EXISTS etiqueta_devida_estacao_ix ON korva_pcp.etiqueta_devida (estacao);

-- Why no printer took the label (the last failure), and an owed label the operator set aside
-- (with the reason): it is no longer owed, and the row stays as the record of it.
ALTER TABLE korva_pcp.etiqueta_devida ADD COLUMN IF NOT EXISTS motivo text;
ALTER TABLE korva_pcp.etiqueta_devida ADD COLUMN IF NOT EXISTS dispensada_em timestamp;
ALTER TABLE korva_pcp.etiqueta_devida ADD COLUMN IF NOT EXISTS motivo_dispensa text;

-- A label is printed by the session that claims it: a session-level advisory lock on its box
-- (keys 1262835249 and the box's id modulo 2^31), so two stations of one name never print
-- the same label, and a station that dies lets go of its claims with its session. The box's
-- own transaction takes the claim as it writes the row.
CREATE OR REPLACE FUNCTION korva_pcp.chave_etiqueta_devida(p_id numeric)
RETURNS integer
LANGUAGE sql
IMMUTABLE
AS $$
    SELECT (p_id::bigint % 2147483648)::integer
$$;

-- Whether the calling session holds the claim of the box's label.
CREATE OR REPLACE FUNCTION korva_pcp.etiqueta_devida_reclamada(p_id numeric)
RETURNS boolean
LANGUAGE sql
STABLE
AS $$
    SELECT EXISTS (SELECT
                   FROM pg_catalog.pg_locks l
                   WHERE l.locktype = 'advisory'
                     AND l.pid = pg_catalog.pg_backend_pid()
                     AND l.granted
                     AND l.classid = 1262835249::oid
                     AND l.objid = korva_pcp.chave_etiqueta_devida(p_id)::oid
                     AND l.objsubid = 2)
$$;

-- Claims the label of box p_id that station p_estacao owes: true when the label is owed and
-- this session holds its claim now (taken now or before).
CREATE OR REPLACE FUNCTION korva_pcp.reclama_etiqueta_devida(p_id numeric, p_estacao text)
RETURNS boolean
LANGUAGE plpgsql
AS $$
BEGIN
    IF NOT EXISTS (SELECT
                   FROM korva_pcp.etiqueta_devida
                   WHERE id_lote_entrada = p_id
                     AND estacao = p_estacao
                     AND dispensada_em IS NULL) THEN
        RETURN false;
    END IF;
    IF korva_pcp.etiqueta_devida_reclamada(p_id) THEN
        RETURN true;
    END IF;
    RETURN pg_try_advisory_lock(1262835249, korva_pcp.chave_etiqueta_devida(p_id));
END
$$;

-- Lets go of the claim, however many times this session took it.
CREATE OR REPLACE FUNCTION korva_pcp.solta_etiqueta_devida(p_id numeric)
RETURNS void
LANGUAGE plpgsql
AS $$
BEGIN
    WHILE korva_pcp.etiqueta_devida_reclamada(p_id) LOOP
        PERFORM pg_advisory_unlock(1262835249, korva_pcp.chave_etiqueta_devida(p_id));
    END LOOP;
END
$$;

-- The station's own rows only: the station's login has no DELETE or UPDATE on the table and
-- changes its rows through these, in a session enabled with the role password, like every
-- write of a station (these run with the owner's rights, which the write trigger lets by).
CREATE OR REPLACE FUNCTION korva_pcp.exige_sessao_da_estacao()
RETURNS void
LANGUAGE plpgsql
AS $$
BEGIN
    IF korva.escrita_de_estacao_recusada(session_user) THEN
        RAISE EXCEPTION 'sessão da estação não habilitada: etiqueta devida recusada'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
END
$$;
-- A printer took the label: it is owed no more.
CREATE OR REPLACE FUNCTION korva_pcp.quita_etiqueta_devida(p_id numeric, p_estacao text)
RETURNS boolean
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    apagadas integer;
BEGIN
    PERFORM korva_pcp.exige_sessao_da_estacao();
    DELETE FROM korva_pcp.etiqueta_devida
    WHERE id_lote_entrada = p_id
      AND estacao = p_estacao;
    GET DIAGNOSTICS apagadas = ROW_COUNT;
    PERFORM korva_pcp.solta_etiqueta_devida(p_id);
    RETURN apagadas > 0;
END
$$;

-- The label could not be printed: it stays owed, with the reason, and unclaimed.
CREATE OR REPLACE FUNCTION korva_pcp.falha_etiqueta_devida(p_id numeric, p_estacao text,
                                                           p_motivo text)
RETURNS void
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    PERFORM korva_pcp.exige_sessao_da_estacao();
    UPDATE korva_pcp.etiqueta_devida
    SET motivo = p_motivo
    WHERE id_lote_entrada = p_id
      AND estacao = p_estacao;
    PERFORM korva_pcp.solta_etiqueta_devida(p_id);
END
$$;

-- The operator sets an owed label aside: it is owed no more, and the reason stays with it.
-- False when another session prints it now.
CREATE OR REPLACE FUNCTION korva_pcp.dispensa_etiqueta_devida(p_id numeric, p_estacao text,
                                                              p_motivo text)
RETURNS boolean
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    PERFORM korva_pcp.exige_sessao_da_estacao();
    IF NOT korva_pcp.reclama_etiqueta_devida(p_id, p_estacao) THEN
        RETURN false;
    END IF;
    UPDATE korva_pcp.etiqueta_devida
    SET dispensada_em = localtimestamp,
        motivo_dispensa = p_motivo
    WHERE id_lote_entrada = p_id
      AND estacao = p_estacao;
    PERFORM korva_pcp.solta_etiqueta_devida(p_id);
    RETURN true;
END
$$;
