SET client_min_messages = warning;

-- Last file: korva_user gets every table, view and sequence of the plant schemas, whatever
-- file made it (the default privileges of 020 already cover what was made after them).
-- Routines are left to those default privileges, so a routine revoked where it is made
-- stays revoked.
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
        EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA %I '
                       'TO korva_user', s);
        EXECUTE format('GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA %I '
                       'TO korva_user', s);
    END LOOP;
END
$$;

REVOKE ALL ON SCHEMA korva_priv FROM PUBLIC;
REVOKE ALL ON FUNCTION korva.define_senha_papel(text) FROM PUBLIC, korva_user;
