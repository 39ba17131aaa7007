SET client_min_messages = warning;

-- Schemas of the plant database. Each database package is a schema of the package's name
-- holding its routines. korva_priv keeps what no login may touch directly (per-session rows
-- behind their views, the role password hash): no grant on it, ever.
CREATE SCHEMA IF NOT EXISTS korva;
CREATE SCHEMA IF NOT EXISTS korva_pcp;
CREATE SCHEMA IF NOT EXISTS korva_ven;
CREATE SCHEMA IF NOT EXISTS korva_mat;
CREATE SCHEMA IF NOT EXISTS korva_fis;
CREATE SCHEMA IF NOT EXISTS korva_pec;
CREATE SCHEMA IF NOT EXISTS pkg_korva;
CREATE SCHEMA IF NOT EXISTS pkg_erro;
CREATE SCHEMA IF NOT EXISTS pkg_layout_exp;
CREATE SCHEMA IF NOT EXISTS pkg_inconsistencia_contabil;
CREATE SCHEMA IF NOT EXISTS korva_priv;

REVOKE ALL ON SCHEMA korva_priv FROM PUBLIC;

-- Objects created later by this loader (the cluster superuser) are granted to korva_user as
-- they are made, so a new table in a later file needs no grant of its own.
DO $$
DECLARE
    s text;
BEGIN
    FOREACH s IN ARRAY ARRAY['korva', 'korva_pcp', 'korva_ven', 'korva_mat', 'korva_fis',
                             'korva_pec', 'pkg_korva', 'pkg_erro', 'pkg_layout_exp',
                             'pkg_inconsistencia_contabil']
    LOOP
        -- s comes from the constant list above
        EXECUTE format('GRANT USAGE ON SCHEMA %I TO korva_user', s);
        EXECUTE format('ALTER DEFAULT PRIVILEGES IN SCHEMA %I '
                       'GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO korva_user', s);
        EXECUTE format('ALTER DEFAULT PRIVILEGES IN SCHEMA %I '
                       'GRANT USAGE, SELECT, UPDATE ON SEQUENCES TO korva_user', s);
        EXECUTE format('ALTER DEFAULT PRIVILEGES IN SCHEMA %I '
                       'GRANT EXECUTE ON ROUTINES TO korva_user', s);
    END LOOP;
END
$$;

-- Routines are executable by PUBLIC unless told otherwise; here only korva_user runs them.
ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON ROUTINES FROM PUBLIC;
