SET client_min_messages = warning;

-- Label layouts, and the package that stamps a layout as used.
CREATE TABLE IF NOT EXISTS korva_ven.layout_exp (
    id_layout_exp          numeric PRIMARY KEY,
    descricao              text,
    prefixo                text,
    extensao               text,
    tipo                   text,
    id_idioma              numeric,
    sql                    text,
    ativo                  numeric(1) DEFAULT 1,
    novo_layout            numeric(1),           -- 1: ZPL layout
    layout_etiqueta        text,                 -- ZPL at 203 dpi
    layout_etiqueta_300dpi text,
    layout_etiqueta_600dpi text,
    data_utilizacao        timestamp
);

CREATE OR REPLACE PROCEDURE pkg_layout_exp.setar_data_utilizacao(p_id_layout_exp numeric)
LANGUAGE sql
AS $$
    UPDATE korva_ven.layout_exp
    SET data_utilizacao = localtimestamp
    WHERE id_layout_exp = p_id_layout_exp;
$$;

-- Records and fields of a fixed-width layout (a layout whose novo_layout is not 1): one
-- output line per record, its fields in order.
CREATE TABLE IF NOT EXISTS korva_ven.layout_exp_registro (
    id_layout_exp_registro numeric PRIMARY KEY,
    id_layout_exp          numeric NOT NULL REFERENCES korva_ven.layout_exp,
    ordem                  numeric NOT NULL,
    descricao              text,
    fixo                   numeric(1)    -- 1: fields padded to their width
);
CREATE INDEX IF NOT EXISTS layout_exp_registro_layout_ix
    ON korva_ven.layout_exp_registro (id_layout_exp);

CREATE TABLE IF NOT EXISTS korva_ven.layout_exp_campo (
    id_layout_exp_campo    numeric PRIMARY KEY,
    id_layout_exp_registro numeric NOT NULL REFERENCES korva_ven.layout_exp_registro,
    nome                   text,
    ordem                  numeric NOT NULL,
    tipo                   text,         -- 'V' column value, 'U' column of UTF-16 hex, else constant
    conteudo               text,         -- column name, or the constant text
    tamanho                numeric,
    formato                text,         -- TO_CHAR format model
    elimina_espaco_vazio   numeric(1)    -- 1: trimmed instead of padded
);
CREATE INDEX IF NOT EXISTS layout_exp_campo_registro_ix
    ON korva_ven.layout_exp_campo (id_layout_exp_registro);

-- TO_CHAR of a number with the plant database's third argument, e.g.
-- 'NLS_NUMERIC_CHARACTERS='',.''': the decimal and group characters that D and G (and the
-- model's '.' and ',') stand for. Fixed-width layouts write numbers with it.
CREATE OR REPLACE FUNCTION public.to_char(valor numeric, formato text, nls text)
RETURNS text
LANGUAGE sql IMMUTABLE
AS $$
    SELECT CASE
        WHEN m IS NULL THEN pg_catalog.to_char(valor, formato)
        ELSE translate(pg_catalog.to_char(valor, replace(replace(formato, 'D', '.'), 'G', ',')),
                       '.,', m[1] || m[2])
    END
    FROM (SELECT regexp_match(nls, 'NLS_NUMERIC_CHARACTERS\s*=\s*''(.)(.)''', 'i') AS m) s
$$;

CREATE OR REPLACE FUNCTION public.to_char(valor double precision, formato text, nls text)
RETURNS text
LANGUAGE sql IMMUTABLE
AS $$ SELECT public.to_char(CAST(valor AS numeric), formato, nls) $$;

GRANT EXECUTE ON FUNCTION public.to_char(numeric, text, text),
    public.to_char(double precision, text, text) TO korva_user, korva_estacao;
