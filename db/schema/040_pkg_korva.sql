SET client_min_messages = warning;

-- Package state of pkg_korva lives in session settings.

-- Current company of the session; 1 until set_empresa has run.
CREATE OR REPLACE FUNCTION pkg_korva.get_empresa()
RETURNS numeric
LANGUAGE sql
STABLE
AS $$
    SELECT coalesce(nullif(current_setting('korva.empresa', true), ''), '1')::numeric
$$;

CREATE OR REPLACE PROCEDURE pkg_korva.set_empresa(p_empresa numeric)
LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM set_config('korva.empresa', trim_scale(coalesce(p_empresa, 1))::text, false);
END
$$;

-- Password of the role korva_user. Only its SHA-256 is kept, in a table no login can read.
CREATE TABLE IF NOT EXISTS korva_priv.senha_papel (
    papel text  PRIMARY KEY,
    hash  bytea NOT NULL
);

-- Run by the cluster superuser when the database is loaded; nobody else may call it.
CREATE OR REPLACE FUNCTION korva.define_senha_papel(p_senha text)
RETURNS void
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF coalesce(p_senha, '') = '' THEN
        RAISE EXCEPTION 'senha do papel KORVA_USER não pode ser vazia';
    END IF;
    INSERT INTO korva_priv.senha_papel (papel, hash)
    VALUES ('korva_user', sha256(convert_to(p_senha, 'UTF8')))
    ON CONFLICT (papel) DO UPDATE SET hash = EXCLUDED.hash;
END
$$;
REVOKE ALL ON FUNCTION korva.define_senha_papel(text) FROM PUBLIC, korva_user;

-- The station proves it knows the role password; the calling session is then enabled for
-- the station's writes until it ends (korva.sessao_habilitada).
CREATE OR REPLACE FUNCTION korva.habilita_papel(p_senha text)
RETURNS boolean
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_hash bytea;
BEGIN
    SELECT hash INTO v_hash FROM korva_priv.senha_papel WHERE papel = 'korva_user';
    IF v_hash IS NULL OR p_senha IS NULL
       OR v_hash <> sha256(convert_to(p_senha, 'UTF8')) THEN
        RAISE EXCEPTION 'senha do papel KORVA_USER inválida' USING ERRCODE = '28P01';
    END IF;
    -- a station that connects by itself hands over no session, which would clean up
    PERFORM korva.limpa_sessoes_encerradas();
    INSERT INTO korva_priv.sessao_habilitada DEFAULT VALUES ON CONFLICT DO NOTHING;
    RETURN true;
END
$$;
REVOKE ALL ON FUNCTION korva.habilita_papel(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION korva.habilita_papel(text) TO korva_user;
