SET client_min_messages = warning;

-- Roles are cluster-wide: another database of the same cluster may have made them already.
--   korva_user     the plant's full-rights role (every table, sequence and routine);
--   korva_estacao  what a station does: it reads the plant and writes its production rows,
--                  those writes only in a session the role password has enabled
--                  (korva.habilita_papel, see 900_grants.sql);
--   operador       the stations' login: a member of korva_estacao only, so the login alone
--                  holds none of the plant's write rights.
-- The TCP password of operador is set by the run script after loading.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'korva_user') THEN
        CREATE ROLE korva_user NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'korva_estacao') THEN
        CREATE ROLE korva_estacao NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'operador') THEN
        CREATE ROLE operador LOGIN INHERIT;
    END IF;
    -- Earlier versions made operador a member of korva_user.
    IF pg_has_role('operador', 'korva_user', 'MEMBER') THEN
        REVOKE korva_user FROM operador;
    END IF;
    IF NOT pg_has_role('operador', 'korva_estacao', 'MEMBER') THEN
        GRANT korva_estacao TO operador;
    END IF;
END
$$;
