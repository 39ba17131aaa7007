SET client_min_messages = warning;

-- Companies and the companies each login may work for.
CREATE TABLE IF NOT EXISTS korva_fis.empresa (
    codigo_empresa numeric PRIMARY KEY,
    razao_social   text    NOT NULL,
    logotipo       bytea,              -- PNG or BMP bytes
    sif            numeric             -- federal inspection number
);

CREATE TABLE IF NOT EXISTS korva.usuario_empresa (
    usuario        text    NOT NULL,
    codigo_empresa numeric NOT NULL REFERENCES korva_fis.empresa,
    PRIMARY KEY (usuario, codigo_empresa)
);

-- Companies the login of the session may use (the login, not a role taken with SET ROLE).
CREATE OR REPLACE VIEW korva.empresas_permitidas AS
SELECT ue.codigo_empresa
FROM korva.usuario_empresa ue
WHERE ue.usuario = session_user;
