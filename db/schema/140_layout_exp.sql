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
