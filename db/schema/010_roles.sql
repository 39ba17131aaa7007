SET client_min_messages = warning;

-- Roles are cluster-wide: another database of the same cluster may have made them already.
-- korva_user holds every grant of the plant database; operador is the stations' login and
-- inherits them. The TCP password of operador is set by the run script after loading.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'korva_user') THEN
        CREATE ROLE korva_user NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'operador') THEN
        CREATE ROLE operador LOGIN INHERIT;
    END IF;
    IF NOT EXISTS (
        SELECT FROM pg_catalog.pg_auth_members m
        JOIN pg_catalog.pg_roles g ON g.oid = m.roleid
        JOIN pg_catalog.pg_roles u ON u.oid = m.member
        WHERE g.rolname = 'korva_user' AND u.rolname = 'operador'
    ) THEN
        GRANT korva_user TO operador;
    END IF;
END
$$;
