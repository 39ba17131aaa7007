SET client_min_messages = warning;

-- Products.
CREATE TABLE IF NOT EXISTS korva_ven.produto (
    sequencial_produto          numeric PRIMARY KEY,
    codigo_produto              text    NOT NULL UNIQUE,   -- digits, no leading zeros
    descricao                   text    NOT NULL,
    codigo_material             numeric,
    id_linha                    numeric,                   -- product line (korva_ven.linha)
    id_embalagem                numeric,
    id_grupo_produto            numeric,
    ativo                       numeric(1) NOT NULL DEFAULT 1,
    tara_producao               numeric,
    peso_bruto                  numeric,
    peso_liquido                numeric,                   -- standard net weight
    permite_peso_padrao         numeric(1),
    tipo_peso_padrao            text,                      -- 'V': standard weight with a range
    variacao_peso_padrao_minimo numeric,
    variacao_peso_padrao_maximo numeric,
    tipo_classificacao          text,                      -- 'CCO': weighed with trolley and hook
    utiliza_gancheira           numeric(1),
    tara_gancheira              numeric,
    tara_carretilha             numeric,
    quantidade_embalagem        numeric,
    embalagem_individual        numeric,
    embalagem_coletiva          numeric,
    dias_validade               numeric,
    calcula_validade_sobre      text,                      -- 'E' label date, else slaughter date
    imprime_validade            numeric(1),
    dias_congelamento           numeric,
    limite_peso                 numeric
);
