SET client_min_messages = warning;

-- Station peripherals: one header per station and company, one item per scale, and the
-- scale models. An item column, when not null, overrides the header column of that name.

CREATE TABLE IF NOT EXISTS korva_pcp.balanca (
    id_balanca                 numeric PRIMARY KEY,
    nome_modelo_balanca        text,
    rotina                     text,      -- parsing routine, 'G' generic
    forma_envio_peso           numeric,
    posicao_inicio_seq_pesagem numeric,
    tamanho_seq_pesagem        numeric
);

CREATE TABLE IF NOT EXISTS korva_pcp.parametro_balanca (
    id_parametro_balanca           numeric PRIMARY KEY,
    estacao                        text    NOT NULL,   -- station name, upper case
    codigo_empresa                 numeric NOT NULL REFERENCES korva_fis.empresa,
    -- default scale settings
    balanca                        text,
    armazena_buffer                numeric(1),
    porta                          text,
    sleep                          numeric,
    caracter_estab                 text,
    caracter_zerada                text,
    mascara_string_peso            text,
    utiliza_estabilizacao_balanca  numeric(1),
    utiliza_estabilizacao_balancao numeric(1),
    tamanho_string                 numeric,
    numero_decimais                numeric,
    inicio_string                  numeric,   -- character code, 0 none
    fim_string                     numeric,
    posicoes_peso                  numeric,
    posicoes_estab                 numeric,
    quantidade_verificacao_peso    numeric,
    variacao_verificacao_peso      numeric,
    bits_segundos                  numeric,
    bits_dados                     numeric,
    bits_parada                    numeric,
    paridade                       text,      -- 'NENHUM', 'PAR', 'ÍMPAR', 'MARCA', 'ESPAÇO'
    controle_fluxo                 text,      -- 'NENHUM', 'HARDWARE', 'SOFTWARE'
    intervalo_peso                 numeric,
    -- reader
    porta_leitor                   text,
    tipo_leitor                    text,
    string_inicio_leitor           text,
    string_fim_leitor              text,
    bits_segundos_leitor           numeric,
    bits_dados_leitor              numeric,
    bits_parada_leitor             numeric,
    paridade_leitor                text,
    controle_fluxo_leitor          text,
    enviar_feedback_leitor_serial  numeric(1),
    -- second reader
    ativa_leitor_2                 numeric(1),
    porta_leitor_2                 text,
    tipo_leitor_2                  text,
    string_inicio_leitor_2         text,
    string_fim_leitor_2            text,
    bits_segundos_leitor_2         numeric,
    bits_dados_leitor_2            numeric,
    bits_parada_leitor_2           numeric,
    paridade_leitor_2              text,
    controle_fluxo_leitor_2        text,
    env_feedback_leitor_serial_2   numeric(1),
    -- pH reader
    utiliza_leitor_ph              numeric(1),
    porta_leitor_ph                text,
    tipo_leitor_ph                 text,
    bits_segundos_leitor_ph        numeric,
    bits_dados_leitor_ph           numeric,
    bits_parada_leitor_ph          numeric,
    paridade_leitor_ph             text,
    controle_fluxo_leitor_ph       text,
    string_inicio_leitor_ph        text,
    string_fim_leitor_ph           text,
    tamanho_medicao_ph             numeric,
    posicao_inicio_medicao_ph      numeric,
    numero_decimais_medicao_ph     numeric,
    -- station
    usa_spool_impressao_etiqueta   numeric(1),
    terminal_sem_porta_serial      numeric(1),
    utiliza_rfid                   numeric(1),
    trocar_prod_balanca_zerada     numeric(1),
    porta_impressora_1             text,
    porta_impressora_2             text,
    terminal_dif                   numeric,
    -- classification device
    equip_clas_confirmacao_auto    numeric(1),
    equip_clas_carc_ini_str        text,
    equip_clas_carc_fim_str        text,
    equip_clas_porta               text,
    equip_clas_bits_segundos       numeric,
    equip_clas_bits_dados          numeric,
    equip_clas_bits_parada         numeric,
    equip_clas_paridade            text,
    equip_clas_controle_fluxo      text,
    equip_clas_inicio_toucinho     numeric,
    equip_clas_tamanho_toucinho    numeric,
    equip_clas_inicio_lombo        numeric,
    equip_clas_tamanho_lombo       numeric,
    equip_clas_inicio_pcm          numeric,
    equip_clas_tamanho_pcm         numeric,
    -- OPC tags of an 'Asuan' conveyor
    plc_tag_server                 text,
    plc_tag_identificador          text,
    plc_tag_read_item1             text,
    plc_tag_write_item1            text,
    UNIQUE (estacao, codigo_empresa)
);

CREATE TABLE IF NOT EXISTS korva_pcp.parametro_balanca_item (
    id_parametro_balanca_item     numeric PRIMARY KEY,
    id_parametro_balanca          numeric NOT NULL REFERENCES korva_pcp.parametro_balanca,
    id_balanca                    numeric REFERENCES korva_pcp.balanca,
    padrao                        numeric(1),   -- 1: the station's default scale
    comunicacao                   text,         -- 'S' serial, 'I' TCP
    ip                            text,
    ip_porta                      numeric,
    detectar_porta_serial         numeric(1),
    tamanho_buffer                numeric,
    forma_envio_peso              numeric,
    posicao_inicio_seq_pesagem    numeric,
    tamanho_seq_pesagem           numeric,
    comando_leitura_balanca       numeric,
    protocolo_captura_peso        numeric,
    -- overrides of the header
    armazena_buffer               numeric(1),
    porta                         text,
    sleep                         numeric,
    caracter_estab                text,
    caracter_zerada               text,
    mascara_string_peso           text,
    utiliza_estabilizacao_balanca numeric(1),
    tamanho_string                numeric,
    numero_decimais               numeric,
    inicio_string                 numeric,
    fim_string                    numeric,
    posicoes_peso                 numeric,
    posicoes_estab                numeric,
    quantidade_verificacao_peso   numeric,
    variacao_verificacao_peso     numeric,
    bits_segundos                 numeric,
    bits_dados                    numeric,
    bits_parada                   numeric,
    paridade                      text,
    controle_fluxo                text,
    intervalo_peso                numeric
);
CREATE INDEX IF NOT EXISTS parametro_balanca_item_header_ix
    ON korva_pcp.parametro_balanca_item (id_parametro_balanca);

-- ZPL resolution of the station's label printer: '1' 203, '2' 300, '3' 600 dpi.
ALTER TABLE korva_pcp.parametro_balanca
    ADD COLUMN IF NOT EXISTS resolucao_impressora_zebra text;

-- korva_pcp.pkg_parametro_balanca_item: the scale port a station found by probing its
-- serial ports is stored on the scale item, so the next start opens it directly.
CREATE SCHEMA IF NOT EXISTS pkg_parametro_balanca_item;

-- Runs with its owner's rights: a station may change the port of a scale item and nothing
-- else of the table, and only in a session enabled with the role password.
CREATE OR REPLACE PROCEDURE pkg_parametro_balanca_item.setar_porta_serial_balanca(
    p_id_parametro_balanca_item numeric,
    p_porta text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF NOT korva.sessao_habilitada() THEN
        RAISE EXCEPTION 'sessão não habilitada para gravar a porta da balança'
            USING ERRCODE = '42501';
    END IF;
    UPDATE korva_pcp.parametro_balanca_item
    SET porta = p_porta
    WHERE id_parametro_balanca_item = p_id_parametro_balanca_item;
END
$$;
REVOKE ALL ON PROCEDURE pkg_parametro_balanca_item.setar_porta_serial_balanca(numeric, text)
    FROM PUBLIC;
